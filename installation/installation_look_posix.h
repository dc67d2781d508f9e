// The look before a run on a native folder, for upgrade-kit check and apply: the facts of the
// rules of an installation (installation_rules.h) gathered with POSIX calls, names matched as
// Windows matches them.
#pragma once
#include "installation_rules.h"

#include <string>

// Who the run is: check foresees the program under Wine, run by the player (a file or folder is
// read-only when its owner may not write it, and a symbolic link at a file's name is one the
// program can't remove); apply is the tool itself (it may write what the system lets it, and it
// removes such a link and writes in its place).
enum class NativeRunner { ProgramUnderWine, Apply };

// The run's verdict on gameDir, changing nothing. UPGRADE_KIT_FREE_BYTES, when set, stands for the
// file system's free bytes (the tests' way to a nearly full disk). report and measures as
// LookAtUpgradeRun.
Finding LookAtNativeInstallation(const std::string& gameDir, const UpgradeRun& run, NativeRunner runner,
                                 void (*report)(void* context, const Finding& finding), void* reportContext,
                                 RunMeasures* measures = nullptr);

// Where the named folder of gameDir really lies, after every link on its way; "" when it can't be
// told. For a tool's message about a link that leads out.
std::string ResolvedNativeFolder(const std::string& gameDir, const char* name);
