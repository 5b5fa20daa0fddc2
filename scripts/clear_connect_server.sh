#!/usr/bin/env bash
# Stops every server this user started from ~/.vireo-ide-server/ and removes their sockets,
# token and pid files. Fed to `bash -s` on a host as well, so it relies on nothing beside it.
set -u

server_bin="$HOME/.vireo-ide-server/bin/vireo-ide-server"
data_dir="$HOME/.vireo-ide-server/data"

# True while the process runs the installed server (an ended one has an empty command line).
runs_server() {
  local arg0=""
  IFS= read -r -d '' arg0 2>/dev/null <"/proc/$1/cmdline"
  [ "$arg0" = "$server_bin" ]
}

pids=()
for dir in /proc/[0-9]*; do
  [ -O "$dir" ] && runs_server "${dir#/proc/}" && pids+=("${dir#/proc/}")
done
if [ ${#pids[@]} -gt 0 ]; then
  kill -TERM "${pids[@]}" 2>/dev/null
  for _ in $(seq 50); do
    running=()
    for pid in "${pids[@]}"; do runs_server "$pid" && running+=("$pid"); done
    [ ${#running[@]} -eq 0 ] && break
    sleep 0.1
  done
  [ ${#running[@]} -gt 0 ] && kill -KILL "${running[@]}" 2>/dev/null
fi
rm -f "$data_dir"/.*.sock "$data_dir"/.*.token "$data_dir"/.*.pid
echo "cleared ${#pids[@]} server(s)"
