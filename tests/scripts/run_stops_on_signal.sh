#!/usr/bin/env bash
# scripts/run, stopped by a signal, ends the program and the devserver it started.
# The script runs from a copy of the scripts folder whose installer and build do nothing,
# against a build folder whose program and devserver are stand-ins that record their ids.
set -uo pipefail
# Job control: a background job of a non-interactive shell would otherwise start with SIGINT
# ignored, which a terminal's Ctrl-C never meets.
set -m
source_dir=$1
work=$(mktemp -d)
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/build/bin"
cp "$source_dir/scripts/run" "$work/tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/build"
cat >"$work/build/bin/devserver" <<STUB
#!/bin/sh
echo \$\$ >"$work/devserver.pid"
echo "READY 4433"
exec sleep 300
STUB
cat >"$work/build/ferrolux" <<STUB
#!/bin/sh
echo \$\$ >"$work/ferrolux.pid"
exec sleep 300
STUB
chmod +x "$work"/tree/scripts/* "$work/build/bin/devserver" "$work/build/ferrolux"

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
fail=0
for sig in TERM INT HUP; do
  rm -f "$work"/*.pid
  # Its own process group (job control): the signal reaches the script alone, as
  # `kill <pid>` from another terminal does.
  BUILD_DIR="$work/build" "$work/tree/scripts/run" >/dev/null 2>&1 &
  run_pid=$!
  for _ in $(seq 1 100); do alive "$work/ferrolux.pid" && break; sleep 0.05; done
  alive "$work/ferrolux.pid" || { echo "SIG$sig: the program did not start"; fail=1; continue; }
  kill -s "$sig" "$run_pid"
  for _ in $(seq 1 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$run_pid" 2>/dev/null; then echo "SIG$sig: scripts/run is still running"; kill -9 "$run_pid"; fail=1; fi
  wait "$run_pid" 2>/dev/null
  alive "$work/ferrolux.pid" && { echo "SIG$sig: the program is still running"; fail=1; }
  alive "$work/devserver.pid" && { echo "SIG$sig: the devserver is still running"; fail=1; }
  kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null
done
exit $fail
