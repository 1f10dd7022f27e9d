#!/usr/bin/env bash
# Runs a test program against the replicated topology: starts the three
# instances in a state folder of their own, seeds the primary, runs the
# program, and stops the instances again.
set -euo pipefail
root="$1"; shift
export ZUVO_ROOT="$root"
export ZUVO_STATE="${ZUVO_STATE:-$root/.state}/replicated-test"
mkdir -p "$ZUVO_STATE"
cleanup() { "$root/scripts/db" down --replicated; }
trap cleanup EXIT
"$root/scripts/db" up --replicated
"$root/scripts/seed" >/dev/null
eval "$("$root/scripts/db" env)"
"$root/scripts/db" status
export XDG_CONFIG_HOME="$ZUVO_STATE/test-config"
rm -rf "$XDG_CONFIG_HOME"; mkdir -p "$XDG_CONFIG_HOME"
"$@"
