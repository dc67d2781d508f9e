// Runs the built upgrade-kit as a user would, for the tool's tests: arguments quoted for the
// shell, standard output and error captured apart, the exit code.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct KitRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadCapture(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    std::fclose(file);
    return text;
}

// fileBlocks > 0 limits the size of every file the tool writes to that many 512-byte blocks, with
// SIGXFSZ ignored, so that a write past it fails (EFBIG) as on a full disk. A uid other than -1
// runs the tool as that user (and group of that number), for a root who tries what a player meets.
inline KitRun RunKit(const std::vector<std::string>& args, int fileBlocks = 0, long uid = -1)
{
    char outPath[] = "/tmp/kit-out-XXXXXX";
    char errPath[] = "/tmp/kit-err-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    std::string command = ShellQuote(UPGRADE_KIT);
    if (uid >= 0)
        command = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups " +
                  command;
    if (fileBlocks > 0)
        command = "trap '' XFSZ; ulimit -f " + std::to_string(fileBlocks) + "; " + command;
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath) + " </dev/null";
    int status = std::system(command.c_str());
    KitRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                  ReadCapture(fdopen(outFd, "rb")), ReadCapture(fdopen(errFd, "rb"))};
    unlink(outPath);
    unlink(errPath);
    return run;
}
