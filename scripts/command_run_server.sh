#!/usr/bin/env bash
# Starts this session's server detached from the caller, waits until it listens and prints
#   Server bound to <socket path or 127.0.0.1:port>
#   token=<access token>
# The caller takes the token from the last line that begins with "token=": the host's
# start files print before this script, so it comes last.
# Starts of one session wait for each other, from the check whether its server answers
# already to the new server's first answer: a start that finds it answering reports that
# server and changes nothing, so every client of the session gets the token that works.
# Arguments: session id, port, ssl ("true"), is-local ("true": the port, else the unix
# socket), row id (not needed on the host). Fed to `bash -s` on a host as well, so it relies
# on nothing beside it.
set -u

session=${1:-}
port=${2:-}
ssl=${3:-}
is_local=${4:-}
server_dir="$HOME/.vireo-ide-server"
server_bin="$server_dir/bin/vireo-ide-server"
data_dir="$server_dir/data"
sock="$data_dir/.$session.sock"
token_file="$data_dir/.$session.token"
pid_file="$data_dir/.$session.pid"
log_file="$data_dir/.$session.log"
lock_file="$data_dir/.$session.lock"
lock_link="$data_dir/.$session.lock-link"
# Each session's own copies: clients of other local users never meet.
cert="$server_dir/.vireoideteam.$session.pem"
key="$server_dir/.vireoideteam.$session.key"

fail() {
  echo "command_run_server: $*" >&2
  exit 1
}

# Whether text matches the pattern, read in the C locale: elsewhere a range like
# [a-f] takes in other letters. The server itself keeps the caller's locale.
matches() {
  local LC_ALL=C
  [[ $1 =~ $2 ]]
}

# True while the process runs the installed server (an ended one has an empty command line).
runs_server() {
  local arg0=""
  IFS= read -r -d '' arg0 2>/dev/null <"/proc/$1/cmdline"
  [ "$arg0" = "$server_bin" ]
}

# The start time of a process (the 22nd field of its stat): a later process
# that got the same pid has another.
start_time() {
  local stat fields
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# The lock link's target names its holder, "pid start-time"; one whose
# process has ended is moved aside and removed, and only when it is still
# the one judged (another start may have taken the lock meanwhile).
break_if_stale() {
  local holder=$1 aside="$lock_link.$$"
  [ "$(start_time "${holder%% *}")" = "${holder#* }" ] && return 0
  mv -f -- "$lock_link" "$aside" 2>/dev/null || return 0
  if [ "$(readlink -- "$aside")" = "$holder" ]; then
    rm -f -- "$aside"
  else
    mv -n -- "$aside" "$lock_link" 2>/dev/null
  fi
}

# flock where there is one, released by the kernel however the start ends;
# elsewhere (a busybox userland without it) a link made in one step.
take_lock() {
  local holder
  if command -v flock >/dev/null 2>&1; then
    exec 8>>"$lock_file" && flock -w 90 8 && return 0
    fail "another start of this session still runs"
  fi
  lock_holder="$$ $(start_time $$)"
  for _ in $(seq 900); do
    if ln -s -- "$lock_holder" "$lock_link" 2>/dev/null; then
      trap '[ "$(readlink -- "$lock_link")" = "$lock_holder" ] && rm -f -- "$lock_link"' EXIT
      return 0
    fi
    holder=$(readlink -- "$lock_link" 2>/dev/null) && break_if_stale "$holder"
    sleep 0.1
  done
  fail "another start of this session still runs"
}

# True while the process runs the installed server at this start's address.
serves_here() {
  local args=() arg
  while IFS= read -r -d '' arg; do args+=("$arg"); done 2>/dev/null <"/proc/$1/cmdline"
  [ "${#args[@]}" -ge 3 ] && [ "${args[0]}" = "$server_bin" ] && [ "${args[*]:1:2}" = "${address[*]}" ]
}

# The token of this session's server when it runs here and has answered.
answering_token() {
  local pid="" token=""
  read -r pid 2>/dev/null <"$pid_file"
  matches "$pid" '^[0-9]+$' && serves_here "$pid" || return 1
  read -r token 2>/dev/null <"$token_file"
  matches "$token" '^[0-9a-f]+$' && echo "$token"
}

report() {
  echo "Server bound to $bound"
  echo "token=$1"
}

# True until the process has ended (a zombie counts as ended).
alive() {
  local stat=""
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

stop_session_server() {
  local pid=""
  read -r pid 2>/dev/null <"$pid_file"
  matches "$pid" '^[0-9]+$' && runs_server "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    runs_server "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

matches "$session" '^[0-9A-Za-z]+$' || fail "bad session id"
[ "$ssl" = true ] || fail "the server only serves TLS"
if [ "$is_local" = true ]; then
  matches "$port" '^[0-9]+$' && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || fail "bad port: $port"
  address=(--port "$port")
  bound="127.0.0.1:$port"
else
  address=(--socket "$sock")
  bound=$sock
fi
[ -x "$server_bin" ] || fail "the server is not installed in $server_dir"
[ -r "$cert" ] && [ -r "$key" ] || fail "certificate or key missing in $server_dir"
# A copy over a key file that was there keeps that file's mode.
chmod 600 -- "$key" || fail "cannot make $key owner-only"
mkdir -p "$data_dir" && chmod 700 "$data_dir" || fail "cannot prepare $data_dir"

take_lock
if token=$(answering_token); then
  report "$token"
  exit 0
fi
stop_session_server
rm -f "$token_file" "$pid_file"
# The server keeps no descriptor of the lock.
setsid "$server_bin" "${address[@]}" --cert "$cert" --key "$key" \
  --token-file "$token_file" --pid-file "$pid_file" </dev/null >>"$log_file" 2>&1 8>&- &
server_pid=$!

# The server writes the token file once it listens.
for _ in $(seq 100); do
  [ -s "$token_file" ] && break
  alive "$server_pid" || fail "the server did not start: $(tail -n 1 "$log_file")"
  sleep 0.1
done
[ -s "$token_file" ] || fail "the server did not start listening"
read -r token <"$token_file"
report "$token"
