#!/usr/bin/env bash
# Runs a program against the cluster: starts three nodes in a state folder of
# their own, seeds them through the first, runs the program, and stops them.
set -euo pipefail
root="$1"; shift
export ZUVO_ROOT="$root"
export ZUVO_STATE="${ZUVO_STATE:-$root/.state}/galera-test"
mkdir -p "$ZUVO_STATE"
cleanup() { "$root/scripts/db" down --galera; }
trap cleanup EXIT
"$root/scripts/db" up --galera
"$root/scripts/seed" >/dev/null
eval "$("$root/scripts/db" env)"
"$root/scripts/db" status
export XDG_CONFIG_HOME="$ZUVO_STATE/test-config"
rm -rf "$XDG_CONFIG_HOME"; mkdir -p "$XDG_CONFIG_HOME"
"$@"
