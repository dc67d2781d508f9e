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
// final separator). The checks below compare with this, and each run starts a new note.
bool SnapshotInstallation(const std::string& folder, std::string* why);

// Each check below names the paths it has checked, so that the last one can check all the rest.
// archivePath is relative to the installation folder.
bool CheckArchiveUnchanged(const std::string& archivePath, std::string* why);
bool CheckArchiveWith(const std::string& archivePath, const std::vector<NewEntry>& entries,
                      std::string* why);
// note names the folders that the payload's files needed and the installation lacked at the
// start; mustMakeFolders asks for at least one.
bool CheckPayloadWritten(bool mustMakeFolders, std::string* note, std::string* why);
// The extractor makes only a file's own folder: the first record whose folder is missing with
// its parent missing too ends the payload. note tells which record that is.
bool CheckPayloadStoppedAtMissingFolder(std::string* note, std::string* why);
// No file or folder has come or gone, and every file not named by a check above is as it was.
bool CheckRestUnchanged(std::string* why);

// Gives every payload file that is on disk other bytes, so that a later run shows it rewrote them.
bool ChangePayloadFiles(std::string* why);
