// The subcommands of upgrade-kit. Each takes the arguments after its own name (argv[0] is the
// subcommand's name), prints a one-line message on failure and returns the exit code.
#pragma once
#include <string>

int RunPack(int argc, char** argv);
int RunList(int argc, char** argv);
int RunSamplePayload(int argc, char** argv);
int RunArchive(int argc, char** argv);
int RunSampleRecordings(int argc, char** argv);
int RunDemoInstall(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunApply(int argc, char** argv);
int RunCheck(int argc, char** argv);
int RunCheckRecordings(int argc, char** argv);
int RunChecksums(int argc, char** argv);
int RunSeal(int argc, char** argv);

// One exit code scheme for every command.
constexpr int EXIT_DONE = 0;      // the work is done, or the input is as it should be
constexpr int EXIT_FAILED = 1;    // the input is bad or the work failed
constexpr int EXIT_USAGE = 2;     // the command line is wrong

// True for "--help" or "-h".
bool IsHelpArgument(const char* argument);
// True when any of the subcommand's arguments asks for help.
bool IsHelpRequest(int argc, char** argv);
// Prints "upgrade-kit COMMAND: message" on standard error, after what standard output holds, and
// returns the exit code of a failure.
int FailCommand(const char* command, const std::string& message);
// The same for a wrong command line: adds where help is found and returns EXIT_USAGE.
int FailUsage(const char* command, const std::string& message);
