#!/usr/bin/env bash
# The ssh test host: an OpenSSH sshd of its own on 127.0.0.2 and a test user
# made for it, with a known password and two key pairs. Otherwise it is set
# up as a stock Debian host: sshd takes the client's locale (AcceptEnv LANG
# LC_*), runs sftp-server through the login shell, and the account has
# /etc/skel's start files.
#
#   tools/testhost.sh start DIR [ipv6] [internal-sftp] [home=PARENT] [cd-start-file]
#                               [force-command] [noexec-home]
#                                 DIR is an empty directory owned by the caller;
#                                 prints the host's facts as key=value lines; with
#                                 ipv6 sshd also listens on [::1] (fact host6); on
#                                 a second port (fact keys_only_port) it offers
#                                 only public keys, as many hosts do; with
#                                 internal-sftp sshd serves sftp itself, so no
#                                 start file of the account reaches scp. Host
#                                 set-ups beside the stock one: home=PARENT puts
#                                 the account's home in PARENT (any bytes but
#                                 ":"), not /home; cd-start-file makes the top of
#                                 ~/.bashrc change to ~/work; force-command runs
#                                 every command through a wrapper that prints
#                                 "[session recorded]" after it (sftp excepted);
#                                 noexec-home mounts the home noexec
#   tools/testhost.sh stop DIR    stops what start made, by the ids it recorded
#
# Several hosts may run at once: each has its own user, port and sshd; user
# creation and removal are serialised with flock.
set -euo pipefail

readonly LISTEN=127.0.0.2
readonly LISTEN6=::1
readonly PASSWORD="vireo pw'\$1"
readonly PASSPHRASE="key phrase 2"
# Outside /tmp: suites with a /tmp of their own still share /etc/passwd.
readonly LOCK=/run/vireo-testhost.lock

die() { echo "testhost: $*" >&2; exit 1; }

with_user_lock() { flock "$LOCK" "$@"; }

# The directories made for a home elsewhere, the top one last, one a line.
make_parent() {
  local dir=$1 parent=$2 missing=$2
  [ -d "$parent" ] && return 0
  : >"$dir/home_parents"
  while [ ! -d "$missing" ]; do
    printf '%s\n' "$missing" >>"$dir/home_parents"
    missing=$(dirname -- "$missing")
  done
  mkdir -p -- "$parent" || die "cannot create $parent"
}

make_user() {
  local dir=$1 parent=$2 user home=()
  user="vt$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
  if [ -n "$parent" ]; then
    make_parent "$dir" "$parent"
    home=(-d "$parent/$user")
  fi
  with_user_lock useradd -m "${home[@]}" -s /bin/bash "$user" >&2 || die "useradd $user failed"
  echo "$user" >"$dir/user"
  printf '%s:%s\n' "$user" "$PASSWORD" | with_user_lock chpasswd || die "chpasswd failed"
  echo "$user"
}

make_keys() {
  local dir=$1 user=$2 home
  ssh-keygen -q -t ed25519 -N "" -C plain -f "$dir/id_plain"
  ssh-keygen -q -t ed25519 -N "$PASSPHRASE" -C pass -f "$dir/id_pass"
  home=$(getent passwd "$user" | cut -d: -f6)
  install -d -m 0700 -o "$user" -g "$user" "$home/.ssh"
  cat "$dir/id_plain.pub" "$dir/id_pass.pub" >"$home/.ssh/authorized_keys"
  chown "$user:" "$home/.ssh/authorized_keys"
  chmod 0600 "$home/.ssh/authorized_keys"
}

home_of() { getent passwd "$1" | cut -d: -f6; }

# A start file that changes directory before anything else, as some do.
change_directory_at_start() {
  local user=$1 home
  home=$(home_of "$user")
  runuser -u "$user" -- mkdir -p "$home/work"
  runuser -u "$user" -- sh -c 'bashrc="$1/.bashrc"; { echo "cd ~/work"; cat "$bashrc"; } >"$bashrc.new" &&
    mv "$bashrc.new" "$bashrc"' sh "$home"
}

# A session recorder in front of every command: it runs the command through
# the login shell and prints a line of its own after it, keeping its status.
write_wrapper() {
  local wrapper=$1
  cat >"$wrapper" <<'EOF'
#!/bin/sh
case "$SSH_ORIGINAL_COMMAND" in
  */sftp-server) exec /bin/bash -c "$SSH_ORIGINAL_COMMAND" ;;
esac
/bin/bash -c "$SSH_ORIGINAL_COMMAND"
status=$?
echo "[session recorded]"
exit $status
EOF
  chmod 0755 "$wrapper"
}

# The home on a file system of its own that runs no program, its files kept.
mount_home_noexec() {
  local dir=$1 user=$2 home
  home=$(home_of "$user")
  cp -a "$home/." "$dir/home-files"
  mount -t tmpfs -o noexec,mode=0755 tmpfs "$home" || die "cannot mount $home noexec"
  echo "$home" >"$dir/noexec_home"
  cp -a "$dir/home-files/." "$home/"
  rm -rf "$dir/home-files"
  chown "$user:" "$home"
}

write_config() {
  local dir=$1 user=$2 port=$3 keys_port=$4 ipv6=$5 sftp=$6 wrapper=$7
  {
    echo "ListenAddress $LISTEN:$port"
    echo "ListenAddress $LISTEN:$keys_port"
    [ -z "$ipv6" ] || echo "ListenAddress [$LISTEN6]:$port"
  } >"$dir/sshd_config"
  cat >>"$dir/sshd_config" <<EOF
HostKey $dir/host_ed25519_key
PidFile $dir/sshd.pid
AllowUsers $user
PermitRootLogin no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile .ssh/authorized_keys
AllowStreamLocalForwarding yes
AllowTcpForwarding yes
UsePAM yes
PrintMotd no
AcceptEnv LANG LC_*
Subsystem sftp $sftp
LogLevel VERBOSE
EOF
  [ -z "$wrapper" ] || echo "ForceCommand $wrapper" >>"$dir/sshd_config"
  cat >>"$dir/sshd_config" <<EOF
Match LocalPort $keys_port
  PasswordAuthentication no
EOF
}

# ssh keeps host keys in the caller's passwd home, whatever HOME says; an
# entry left for this port by an earlier host would now be a changed key.
forget_host_key() {
  local port=$1 known old address
  known="$(getent passwd "$(id -u)" | cut -d: -f6)/.ssh/known_hosts"
  [ -f "$known" ] || return 0
  old=0
  [ -e "$known.old" ] && old=1
  for address in "$LISTEN" "$LISTEN6"; do
    flock "$LOCK" ssh-keygen -q -R "[$address]:$port" -f "$known" >/dev/null 2>&1 || true
  done
  [ "$old" -eq 1 ] || rm -f "$known.old"
}

port_in_use() { ss -Htln "sport = :$1" | grep -q .; }

# True once sshd listens on every address it was given.
listening() {
  local port=$1 keys_port=$2 ipv6=$3
  ss -Htln "src $LISTEN:$port" | grep -q . || return 1
  ss -Htln "src $LISTEN:$keys_port" | grep -q . || return 1
  [ -z "$ipv6" ] || ss -Htln "src [$LISTEN6]:$port" | grep -q .
}

random_port() { echo $((20000 + $(od -An -N2 -tu2 /dev/urandom) % 20000)); }

# Binding races with other programs: try ports until one sshd stays up.
start_sshd() {
  local dir=$1 user=$2 ipv6=$3 sftp=$4 wrapper=$5 port keys_port pid
  for _ in $(seq 20); do
    port=$(random_port)
    keys_port=$(random_port)
    [ "$port" -ne "$keys_port" ] || continue
    port_in_use "$port" && continue
    port_in_use "$keys_port" && continue
    write_config "$dir" "$user" "$port" "$keys_port" "$ipv6" "$sftp" "$wrapper"
    /usr/sbin/sshd -t -f "$dir/sshd_config" || die "sshd rejects its config"
    setsid /usr/sbin/sshd -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null >/dev/null 2>&1 &
    pid=$!
    echo "$pid" >"$dir/sshd.started"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if listening "$port" "$keys_port" "$ipv6"; then
        echo "$port $keys_port"
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/sshd.started"
  done
  die "sshd did not start; see $dir/sshd.log"
}

start() {
  local dir=$1 ipv6="" sftp=/usr/lib/openssh/sftp-server parent="" cd_start="" wrapper="" noexec=""
  local option user port keys_port ports
  shift
  for option in "$@"; do
    case "$option" in
      ipv6) ipv6=ipv6 ;;
      internal-sftp) sftp=internal-sftp ;;
      home=/*) parent=${option#home=} ;;
      cd-start-file) cd_start=yes ;;
      force-command) wrapper=yes ;;
      noexec-home) noexec=yes ;;
      *) die "unknown option $option" ;;
    esac
  done
  [ -d "$dir" ] || die "no directory $dir"
  [ "$(id -u)" -eq 0 ] || die "must run as root to create the test user"
  # sshd's privilege separation directory; shared by every host, left in place.
  mkdir -p /run/sshd
  ssh-keygen -q -t ed25519 -N "" -f "$dir/host_ed25519_key"
  user=$(make_user "$dir" "$parent")
  [ -z "$noexec" ] || mount_home_noexec "$dir" "$user"
  make_keys "$dir" "$user"
  [ -z "$cd_start" ] || change_directory_at_start "$user"
  if [ -n "$wrapper" ]; then
    # Root's, outside DIR (which only the caller may enter), at a path without blanks:
    # sshd hands ForceCommand to the login shell as it stands.
    wrapper="/run/vireo-testhost-wrapper.$user"
    write_wrapper "$wrapper"
  fi
  ports=$(start_sshd "$dir" "$user" "$ipv6" "$sftp" "$wrapper")
  read -r port keys_port <<<"$ports"
  echo "$ports" >"$dir/port"
  forget_host_key "$port"
  forget_host_key "$keys_port"
  cat <<EOF
host=$LISTEN
port=$port
keys_only_port=$keys_port
user=$user
password=$PASSWORD
key_plain=$dir/id_plain
key_pass=$dir/id_pass
passphrase=$PASSPHRASE
EOF
  [ -z "$ipv6" ] || echo "host6=$LISTEN6"
}

stop() {
  local dir=$1 user pids pid port parent
  if [ -f "$dir/sshd.started" ]; then
    pid=$(cat "$dir/sshd.started")
    kill "$pid" 2>/dev/null || true
    # Gone, or a zombie that has closed its sockets.
    for _ in $(seq 100); do
      case "$(ps -o stat= -p "$pid" 2>/dev/null)" in "" | Z*) break ;; esac
      sleep 0.05
    done
    rm -f "$dir/sshd.started"
  fi
  if [ -f "$dir/port" ]; then
    for port in $(cat "$dir/port"); do forget_host_key "$port"; done
    rm -f "$dir/port"
  fi
  [ -f "$dir/user" ] || return 0
  user=$(cat "$dir/user")
  rm -f "/run/vireo-testhost-wrapper.$user"
  # Sessions (tunnels, remote scripts) of the user made for this host.
  for _ in $(seq 50); do
    pids=$(pgrep -u "$user" || true)
    [ -z "$pids" ] && break
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  if [ -f "$dir/noexec_home" ]; then
    umount "$(cat "$dir/noexec_home")" && rm -f "$dir/noexec_home"
  fi
  with_user_lock userdel -r "$user" 2>/dev/null || with_user_lock userdel -f -r "$user"
  rm -f "$dir/user"
  if [ -f "$dir/home_parents" ]; then
    # Another host may have its home there meanwhile: only empty ones go.
    while IFS= read -r parent; do rmdir -- "$parent" 2>/dev/null || break; done <"$dir/home_parents"
    rm -f "$dir/home_parents"
  fi
}

case "${1:-}" in
  start) shift; start "${1:?directory}" "${@:2}" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: $0 start DIR [ipv6] [internal-sftp] [home=PARENT] [cd-start-file] [force-command] [noexec-home] | stop DIR" ;;
esac
