// The program's payload writers: a few threads that write the walk's files at once (Windows).
#pragma once
#include "payload_write.h"

// How many files are in flight at once. Under Wine each file costs a few wineserver round trips,
// which serialize, and its own client work (the folder read of a case-insensitive open, the
// write), which does not: 20,000 small files took 0.45 of the time with four writers, 0.6 with
// two and more again with six or eight, the server then busy answering. On Windows the cost of a
// file lies mostly at its close (a scanner's look, the file system's records), which overlaps in
// the same way; copiers that keep files in flight settle on a few to a handful.
const unsigned PAYLOAD_WRITERS = 4;

// Starts the writers, for one walk: null where they can't be (Windows XP has no condition
// variables; no thread could be made), and the walk then writes on its own thread.
const PayloadWriters* StartPayloadWriters();

// Ends the writers of StartPayloadWriters, once the walk has finished with them.
void StopPayloadWriters(const PayloadWriters* writers);
