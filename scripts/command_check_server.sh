#!/usr/bin/env bash
# Prints the host's status line for one session id (the only argument):
#   {arch:A,os:"NAME",version:V,SourceVerson:P,isrunning:1,token:T,ssl:1,otherusing:O,home:H}
# or, with no server of this session answering, isrunning:0 and ready:R in place of token and ssl.
# H is the account's home, where the server binds and the certificate goes: every byte but a
# letter, digit, "/", ".", "_" or "-" as "%" and two hex digits, so that any home comes whole.
# Fed to `bash -s` on a host as well, so it relies on nothing beside it.
set -u
# The client parses the line: the same text, and the same checks ([a-f] takes
# in other letters in many locales), whatever locale the caller brings.
export LC_ALL=C

session=${1:-}
server_dir="$HOME/.vireo-ide-server"
server_bin="$server_dir/bin/vireo-ide-server"
data_dir="$server_dir/data"
package=vireo-ide-server

# Values end at the next ",", so none may hold one.
no_commas() { tr -d ',\n'; }

os_name() {
  local file
  for file in /etc/os-release /usr/lib/os-release; do
    if [ -r "$file" ]; then
      sed -n 's/^PRETTY_NAME=//p' "$file" | head -n 1 | no_commas
      return
    fi
  done
}

dotted_or_zero() {
  if [[ $1 =~ ^[0-9]+(\.[0-9]+)*$ ]]; then echo "$1"; else echo 0; fi
}

installed_version() {
  local version=""
  [ -x "$server_bin" ] && [ -r "$server_dir/VERSION" ] && version=$(head -n 1 "$server_dir/VERSION")
  dotted_or_zero "$version"
}

# The candidate apt would install, without epoch and Debian revision.
source_version() {
  local candidate
  candidate=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" { print $2; exit }')
  candidate=${candidate#*:}
  dotted_or_zero "${candidate%-*}"
}

# Sets arg0 to the program path a process was started with (empty once it has ended).
read_arg0() {
  arg0=""
  IFS= read -r -d '' arg0 2>/dev/null <"/proc/$1/cmdline"
}

session_pid() {
  local pid=""
  [[ $session =~ ^[0-9A-Za-z]+$ ]] || return 1
  read -r pid 2>/dev/null <"$data_dir/.$session.pid"
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  read_arg0 "$pid"
  [ "$arg0" = "$server_bin" ] && echo "$pid"
}

encoded_home() {
  local text=$HOME out="" byte code i
  for ((i = 0; i < ${#text}; i++)); do
    byte=${text:i:1}
    case $byte in
      [A-Za-z0-9/._-]) out+=$byte ;;
      *)
        printf -v code '%d' "'$byte"
        ((code < 0)) && ((code += 256))
        printf -v byte '%%%02X' "$code"
        out+=$byte
        ;;
    esac
  done
  printf '%s' "$out"
}

other_servers() {
  local dir others=0
  for dir in /proc/[0-9]*; do
    [ "${dir#/proc/}" = "$1" ] && continue
    read_arg0 "${dir#/proc/}"
    [ "${arg0##*/}" = vireo-ide-server ] && others=1
  done
  echo "$others"
}

line="{arch:$(uname -m | no_commas),os:$(os_name),version:$(installed_version),SourceVerson:$(source_version)"
pid=$(session_pid) || pid=""
token=""
[ -z "$pid" ] || read -r token 2>/dev/null <"$data_dir/.$session.token"
# A server that has not answered yet is still being started: its start tells.
if [[ $token =~ ^[0-9a-f]+$ ]]; then
  line+=",isrunning:1,token:$token,ssl:1"
else
  ready=0
  [ -x "$server_bin" ] && ready=1
  line+=",isrunning:0,ready:$ready"
fi
printf '%s,otherusing:%s,home:%s}\n' "$line" "$(other_servers "$pid")" "$(encoded_home)"
