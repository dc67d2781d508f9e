// upgrade-kit: builds what VarnholdUpgrade.exe carries and the installations it is tried on.
#include "commands.h"
#include "version.h"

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
    {"check", RunCheck, "check IMAGE GAMEDIR: says whether an upgrade would install into GAMEDIR"},
    {"check-recordings", RunCheckRecordings, "check-recordings DIR: checks the six recordings"},
    {"sample-payload", RunSamplePayload, "sample-payload DIR: writes the sample payload tree"},
    {"archive", RunArchive, "archive list|append ...: reads or extends a sound archive"},
    {"sample-recordings", RunSampleRecordings, "sample-recordings DIR: writes the six sample recordings"},
    {"demo-install", RunDemoInstall, "demo-install DIR: writes a demo installation of the game"},
    {"verify", RunVerify, "verify IMAGE|EXE DIR: checks an installation against a payload image or a built program"},
    {"inspect", RunInspect, "inspect [--json] EXE: what a built program carries, and whether it is well-formed"},
    {"extract", RunExtract, "extract EXE DIR: writes the payload tree and the recordings of a built program"},
    {"apply", RunApply, "apply EXE GAMEDIR: the upgrade of a built program, run on an installation here"},
    {"checksums", RunChecksums, "checksums IMAGE RECORDINGS_DIR OUT: the table of checksums a build embeds"},
    {"seal", RunSeal, "seal EXE: writes the checksum of the whole linked program into it"},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: upgrade-kit COMMAND [ARGS]   (COMMAND --help for more)\n"
                      "       upgrade-kit --version\n");
    for (const Command& command : COMMANDS)
        std::fprintf(out, "  %s\n", command.summary);
    std::fprintf(out, "Exit codes, for every command: 0 done (or the input is as it should be), 1 the\n"
                      "input is bad or the work failed, 2 a wrong command line.\n");
}

}  // namespace

bool IsHelpArgument(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool IsHelpRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (IsHelpArgument(argv[i]))
            return true;
    }
    return false;
}

int FailCommand(const char* command, const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "upgrade-kit %s: %s\n", command, message.c_str());
    return EXIT_FAILED;
}

int FailUsage(const char* command, const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "upgrade-kit %s: %s (see upgrade-kit %s --help)\n", command, message.c_str(),
                 command);
    return EXIT_USAGE;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    if (IsHelpArgument(argv[1])) {
        PrintUsage(stdout);
        return EXIT_DONE;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("upgrade-kit %s (%s)\n", VARNHOLD_VERSION_TEXT, VARNHOLD_PRODUCT_NAME);
        return EXIT_DONE;
    }
    for (const Command& command : COMMANDS) {
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "upgrade-kit: unknown command '%s' (see upgrade-kit --help)\n", argv[1]);
    return EXIT_USAGE;
}
