#!/usr/bin/env bash
# Sweeps what cut-off package copies left in /tmp; with "make" then makes
# the fresh directory for a copy ("/tmp/vireo-ide-server-copy." and a drawn
# suffix, mode 0700, from mktemp -d) and prints its path.
# A directory goes only as the copy step makes it: the user's own, mode 0700,
# holding nothing but one regular file named as a package, and nothing in it
# changed for ten minutes (a deployment under way writes its copy, or
# installs from it, within seconds). Anything else under the name may be
# someone's data moved there: it stays, and one line says which and why.
set -u
# What this script parses and says is the same in every locale.
export LC_ALL=C

prefix=/tmp/vireo-ide-server-copy.

# Sets why to the reason the directory is not one a cut-off copy left, or
# to nothing when it is; package then names its package file.
judge() {
  local dir=$1 names
  why="" package=""
  if [ -L "$dir" ] || [ ! -d "$dir" ]; then why="not a directory"
  elif [ "$(stat -c %u -- "$dir")" != "$(id -u)" ]; then why="another user owns it"
  elif [ "$(stat -c %a -- "$dir")" != 700 ]; then why="its mode is not 0700"
  elif [ -n "$(find "$dir" -mmin -10 -print -quit)" ]; then why="it changed within ten minutes"
  else
    # Each name ends in "/", which no name holds: one "/" is one entry.
    names=$(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f/')
    case $names in
      */*/ | "") why="it holds other than one package file" ;;
      vireo-ide-server_*.tar.gz/) package=${names%/} ;;
      *) why="it holds other than one package file" ;;
    esac
    if [ -n "$package" ] && { [ -L "$dir/$package" ] || [ ! -f "$dir/$package" ]; }; then
      why="its package is not a regular file"
    fi
  fi
}

for dir in "$prefix"*; do
  [ -e "$dir" ] || [ -L "$dir" ] || continue
  judge "$dir" 2>/dev/null
  if [ -z "$why" ]; then
    rm -f -- "$dir/$package" && rmdir -- "$dir" && continue
    why="it could not be removed"
  fi
  echo "package copy sweep leaves $(printf '%s' "$dir" | tr -c '[:print:]' '?'): $why"
done

if [ "${1:-}" = make ]; then mktemp -d -- "${prefix}XXXXXXXXXX"; fi
