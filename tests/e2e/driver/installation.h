// The installation folder as the scenarios check it: what it held when the program started, and
// what a run of the upgrade left there, against the payload image and the recordings that the
// program was built with.
#pragma once
#include "scenario.h"

#include <string>
#include <vector>

// The build's payload image and the folder of its recordings (250.wav, ...), as Windows paths.
void SetUpgradeInputs(const std::string& payloadImage, const std::string& recordingsFolder);

// Notes every folder and every file, with its bytes, under folder (a Windows path without a
// final separator). The checks below compare with this, and each run starts a new note; the
// first note of the driver's life is also kept, as the folder's first state.
bool SnapshotInstallation(const std::string& folder, std::string* why);
// The checks that follow compare with the folder's first state instead of this run's start:
// after a run that was interrupted and one that finished, all must be as after one whole run.
bool CompareWithFirstState(std::string* why);
// Puts the folder back in its first state: files and folders that came are removed, files that
// changed or went are written again as they were.
bool RestoreFirstState(std::string* why);

// Each check below names the paths it has checked, so that the last one can check all the rest.
// archivePath is relative to the installation folder.
bool CheckArchiveUnchanged(const std::string& archivePath, std::string* why);
bool CheckArchiveWith(const std::string& archivePath, const std::vector<NewEntry>& entries,
                      std::string* why);
// The archive as it was, or as appending a leading part of entries leaves it, which is all that a
// run stopped at any moment may leave; note tells how many of them it holds.
bool CheckArchiveWithinPlan(const std::string& archivePath, const std::vector<NewEntry>& entries,
                            std::string* note, std::string* why);
// note names the folders that the payload's files needed and the installation lacked at the
// start; mustMakeFolders asks for at least one.
bool CheckPayloadWritten(bool mustMakeFolders, std::string* note, std::string* why);
// Every payload file either as the run's start found it (missing then, missing now) or as the image
// holds it, none cut short or partly written: what a run stopped between two files leaves. note
// tells how many are new.
bool CheckPayloadFilesWhole(std::string* note, std::string* why);
// The extractor makes only a file's own folder: the first record whose folder is missing with
// its parent missing too ends the payload. note tells which record that is.
bool CheckPayloadStoppedAtMissingFolder(std::string* note, std::string* why);
// No file or folder has come or gone, and every file not named by a check above is as it was.
bool CheckRestUnchanged(std::string* why);

// Gives every payload file that is on disk other bytes, so that a later run shows it rewrote them.
bool ChangePayloadFiles(std::string* why);

// What a watch for the moment to interrupt a run looks at, while the program runs.
// The files directly in folder (relative to the installation folder) that were not there at the
// run's start, such as a temporary file beside an archive.
std::vector<std::string> NewFilesIn(const std::string& folder);
// The first payload file at or after percent of the image's records that was not there at the
// run's start: the moment it appears, the extractor has reached it.
bool PayloadFileToWatch(int percent, std::string* name, std::string* why);
bool InstallationHolds(const std::string& relative);
// The first payload file at or after percent of the image's records that was there at the run's
// start.
bool PayloadFileThere(int percent, std::string* name, std::string* why);
// How far the payload had gone when a run stopped: of its total files, how many hold the image's
// bytes, and how many differ from what the run's start found (new, partly or wholly written).
struct PayloadProgress {
    std::size_t written;
    std::size_t touched;
    std::size_t total;
};
// After an interrupted run: the files other than the payload's that came (with their sizes), and
// the payload's progress, for the caller to judge where the run stopped.
bool DescribeWhatCame(std::string* description, PayloadProgress* progress, std::string* why);
