// upgrade-kit: builds what VarnholdUpgrade.exe carries and the installations it is tried on.
#include "commands.h"
#include "version.h"

#include <cstdio>
#include <cstring>

namespace {

// The one list of commands: their forms as each command's own --help gives them after "usage:
// upgrade-kit " (a line each), what they do, for --help; the man page and the package description
// name the same (tests/native/upgrade_kit_player_test.cpp compares them).
struct Command {
    const char* name;
    // Called with argv[0] as the command's name and its own arguments from argv[1]; the result
    // becomes the exit code of upgrade-kit.
    int (*run)(int argc, char** argv);
    const char* forms;
    const char* summary;
};

// PrintUsage lists the commands in this order and main looks them up here, so an entry is all that
// either needs to take in a new command.
const Command COMMANDS[] = {
    {"check", RunCheck, "check [--folder WINDOWSFOLDER] [--codepage N] [--recordings DIR] [--json] IMAGE|EXE GAMEDIR",
     "says, changing nothing, whether the upgrade would install into GAMEDIR"},
    {"apply", RunApply, "apply [--folder WINDOWSFOLDER] [--codepage N] [--quiet] [--json] EXE GAMEDIR",
     "runs the upgrade of a built program on the installation GAMEDIR"},
    {"verify", RunVerify, "verify [--json] IMAGE|EXE DIR",
     "checks an installation against a payload image or a built program"},
    {"inspect", RunInspect, "inspect [--json] [--files] EXE",
     "what a built program carries, and whether it is well-formed"},
    {"extract", RunExtract, "extract EXE DIR", "writes the payload tree and the recordings of a built program"},
    {"pack", RunPack, "pack [--exclude PATTERN]... DIR IMAGE", "packs a folder tree into a payload image"},
    {"list", RunList, "list IMAGE", "lists the records of a payload image"},
    {"check-recordings", RunCheckRecordings, "check-recordings DIR", "checks the six recordings"},
    {"archive", RunArchive, "archive list FILE\narchive append FILE ENTRYID WAVEFILE",
     "reads or extends a sound archive"},
    {"checksums", RunChecksums, "checksums IMAGE RECORDINGS_DIR OUT", "the table of checksums a build embeds"},
    {"seal", RunSeal, "seal EXE", "writes the checksum of the whole linked program into it"},
    {"sample-payload", RunSamplePayload, "sample-payload DIR", "writes the sample payload tree"},
    {"sample-recordings", RunSampleRecordings, "sample-recordings DIR", "writes the six sample recordings"},
    {"demo-install", RunDemoInstall, "demo-install DIR [IMAGE|EXE]", "writes a demo installation of the game"},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: upgrade-kit COMMAND [ARGS]   (COMMAND --help for more)\n"
                      "       upgrade-kit --version\n");
    for (const Command& command : COMMANDS) {
        // Prints one line per form. For archive, the first form is 17 characters, so form moves on
        // 18, past the newline; the last form has no newline, and its own length brings form to
        // the terminator, which ends the loop.
        for (const char* form = command.forms; *form != '\0';) {
            const char* end = std::strchr(form, '\n');
            std::size_t length = end != nullptr ? static_cast<std::size_t>(end - form) : std::strlen(form);
            // The precision stops the output at the newline, since the form isn't terminated
            // there; printf takes it as an int.
            std::fprintf(out, "  %.*s\n", static_cast<int>(length), form);
            form += length + (end != nullptr ? 1 : 0);
        }
        std::fprintf(out, "      %s\n", command.summary);
    }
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
    // Starts past the command's name and looks at every argument, so --help wins wherever it
    // stands, even as the value of an option.
    for (int i = 1; i < argc; ++i) {
        if (IsHelpArgument(argv[i]))
            return true;
    }
    return false;
}

int FailCommand(const char* command, const std::string& message)
{
    // Flushed first so that output already printed comes before the message when both streams go
    // to one place.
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
    // Usage that was not asked for goes to stderr with the code for a wrong command line; the same
    // text after --help goes to stdout as a success.
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    // Only the first argument is tested: in "pack --help" it is pack, so the request reaches that
    // command's own help.
    if (IsHelpArgument(argv[1])) {
        PrintUsage(stdout);
        return EXIT_DONE;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("upgrade-kit %s (%s)\n", VARNHOLD_VERSION_TEXT, VARNHOLD_PRODUCT_NAME);
        return EXIT_DONE;
    }
    for (const Command& command : COMMANDS) {
        // The whole name must match, so check doesn't catch check-recordings. Dropping the
        // program's name turns "upgrade-kit list a.img" from argc 3 into 2, the count RunList
        // expects.
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "upgrade-kit: unknown command '%s' (see upgrade-kit --help)\n", argv[1]);
    return EXIT_USAGE;
}
