#!/usr/bin/env bash
# Stops every server this user started from ~/.vireo-ide-server/ and removes their sockets,
# token and pid files. Fed to `bash -s` on a host as well, so it relies on nothing beside it.
# Returns only once each server has let go of its port and socket.
set -u

server_bin="$HOME/.vireo-ide-server/bin/vireo-ide-server"
data_dir="$HOME/.vireo-ide-server/data"

# The start time of a process (the 22nd field of its stat), which tells it from a later
# process that got the same pid.
start_time() {
  local stat fields
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# True while the process runs the installed server.
runs_server() {
  local arg0=""
  IFS= read -r -d '' arg0 2>/dev/null <"/proc/$1/cmdline"
  [ "$arg0" = "$server_bin" ]
}

# True until the process started at that time has closed its files: an exiting process
# drops its command line before its descriptors, a zombie holds none.
still_there() {
  local stat fields
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[19]}" = "$2" ] && [ "${fields[0]}" != Z ] && [ "${fields[0]}" != X ]
}

# Waits up to five seconds for the servers in pids/starts to end; leaves the rest in running.
wait_for_end() {
  local i
  for _ in $(seq 50); do
    running=()
    for i in "${!pids[@]}"; do still_there "${pids[$i]}" "${starts[$i]}" && running+=("$i"); done
    [ ${#running[@]} -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}

pids=()
starts=()
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ -O "$dir" ] && runs_server "$pid" && start=$(start_time "$pid") || continue
  pids+=("$pid")
  starts+=("$start")
done
if [ ${#pids[@]} -gt 0 ]; then
  kill -TERM "${pids[@]}" 2>/dev/null
  if ! wait_for_end; then
    for i in "${running[@]}"; do kill -KILL "${pids[$i]}" 2>/dev/null; done
    wait_for_end
  fi
fi
rm -f "$data_dir"/.*.sock "$data_dir"/.*.token "$data_dir"/.*.pid
echo "cleared ${#pids[@]} server(s)"
