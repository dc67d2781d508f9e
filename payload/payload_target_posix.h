// The POSIX target's own settings, for upgrade-kit apply: the installation folder as the program
// would hold it (a Windows path in the ANSI code page, whose length the extractor's 259-character
// rule counts) standing for a native folder, and the system's reason for the last failure.
#pragma once
#include <string>

// From now on a path that starts with windowsFolder is the rest of it, matched as Windows matches
// names, under nativeFolder. Other paths are taken as NativePathOf takes them.
void MapPayloadFolder(const std::string& windowsFolder, const std::string& nativeFolder);

// The native path that the extractor's path stands for, as the target opens it.
bool NativePayloadPath(const char* path, std::string* native);

// errno of the last open or folder creation that failed (a folder that was there already aside,
// since the extractor then meets the open's own reason once more); 0 when none has.
int LastPayloadTargetError();
