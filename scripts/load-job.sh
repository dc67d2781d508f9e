#!/usr/bin/env bash
# load-job.sh FOLDER PARENT: the heavy job that make bench LOAD=1 and scripts/under-load.sh run
# beside what they measure: one busy loop on each core but one, and one writer that writes 64 MB
# with fsync into FOLDER and removes it, over and over. Run it as a session of its own (setsid),
# so that its caller ends it whole by its process group; each loop also ends by itself once the
# process PARENT has gone, should the caller have been killed before it could stop them.
set -u
folder="$1"
parent="$2"
cores=$(nproc)
for ((loops = cores > 1 ? cores - 1 : 1; loops > 0; loops--)); do
  (while kill -0 "$parent" 2>/dev/null; do :; done) &
done
(
  while kill -0 "$parent" 2>/dev/null; do
    dd if=/dev/zero of="$folder/written" bs=1M count=64 conv=fsync status=none
    rm -f "$folder/written"
  done
) &
wait
