// upgrade-kit: builds what VarnholdUpgrade.exe carries and the installations it is tried on.
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const Command COMMANDS[] = {
    {"pack", RunPack, "pack DIR IMAGE: packs a folder tree into a payload image"},
    {"list", RunList, "list IMAGE: lists the records of a payload image"},
    {"sample-payload", RunSamplePayload, "sample-payload DIR: writes the sample payload tree"},
    {"archive", RunArchive, "archive list|append ...: reads or extends a sound archive"},
    {"sample-recordings", RunSampleRecordings, "sample-recordings DIR: writes the six sample recordings"},
    {"demo-install", RunDemoInstall, "demo-install DIR: writes a demo installation of the game"},
    {"verify", RunVerify, "verify IMAGE DIR: checks an installation against a payload image"},
    {"inspect", RunInspect, "inspect [--json] EXE: what a built program carries, and whether it is well-formed"},
    {"extract", RunExtract, "extract EXE DIR: writes the payload tree and the recordings of a built program"},
    {"apply", RunApply, "apply EXE GAMEDIR: the upgrade of a built program, run on an installation here"},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: upgrade-kit COMMAND [ARGS]   (COMMAND --help for more)\n");
    for (const Command& command : COMMANDS)
        std::fprintf(out, "  %s\n", command.summary);
}

}  // namespace

bool IsHelpArgument(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool IsHelpRequest(int argc, char** argv)
{
    return argc == 2 && IsHelpArgument(argv[1]);
}

int FailCommand(const char* command, const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "upgrade-kit %s: %s\n", command, message.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (IsHelpArgument(argv[1])) {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : COMMANDS) {
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "upgrade-kit: unknown command '%s'\n", argv[1]);
    return 2;
}
