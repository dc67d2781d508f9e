// The checks of a recording that an upgrade carries or an archive takes: a whole RIFF/WAVE file
// (or it is refused), and PCM mono at the rate and width of the plan's recordings (or a warning).
#pragma once
#include "upgrade_plan.h"

#include <string>
#include <vector>

// False, with "PATH: reason" in problem, when bytes are not a whole RIFF/WAVE file. Otherwise
// true, and warning is "" or says how the recording differs from shape (from the plan's common
// format when shape is null: PCM, one channel, 22,050 Hz, 8 or 16 bits).
bool CheckRecording(const std::string& path, const std::vector<unsigned char>& bytes,
                    const RecordingShape* shape, std::string* problem, std::string* warning);
