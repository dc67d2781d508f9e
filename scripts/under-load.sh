#!/usr/bin/env bash
# under-load.sh COMMAND [ARG...]: runs the command beside the heavy job that make bench LOAD=1
# runs beside its rounds (scripts/load-job.sh), its writer in a scratch folder under the current
# folder. The job starts before the command and is ended with it, however the command ends; each loop
# also ends by itself once this script is gone. Exits with the command's status.
set -uo pipefail

folder=$(mktemp -d "$PWD/load-job.XXXXXX") || exit 1

# A session of its own, so that the whole job is ended through its process group.
setsid bash "$(dirname "$0")/load-job.sh" "$folder" "$$" </dev/null >/dev/null 2>&1 &
load_pid=$!

stop_load() {
  kill -TERM -- "-$load_pid" 2>/dev/null
  wait "$load_pid" 2>/dev/null
  rm -rf "$folder"
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# The job's loops running before the command starts.
sleep 1
"$@"
