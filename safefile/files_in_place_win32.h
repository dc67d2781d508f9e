// The run's payload files that already hold what the run writes (Windows): noted by the look,
// asked by the writes, which leave them as they are. Behind safe_file_win32.h's NoteRunFile.
#pragma once
#include <cstddef>

// Notes the file at path. Where there is no memory for the note, no file is left in place: the
// run's names could no longer be told apart.
void NoteFileInPlace(const char* path, bool holdsItsData);

// From now on in this run no file is left in place.
void LeaveNoFileInPlace();

// Whether the file at path (as noted, without regard to ASCII case) was noted once, holding its data.
bool IsFileInPlace(const char* path);

// Ends the run's notes: the next run's begin with none in place.
void EndFilesInPlace();
