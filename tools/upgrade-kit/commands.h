// The subcommands of upgrade-kit. Each takes the arguments after its own name (argv[0] is the
// subcommand's name), prints a one-line message on failure and returns the exit code.
#pragma once

int RunPack(int argc, char** argv);
int RunList(int argc, char** argv);
int RunSamplePayload(int argc, char** argv);
int RunArchive(int argc, char** argv);
int RunSampleRecordings(int argc, char** argv);
int RunDemoInstall(int argc, char** argv);
int RunVerify(int argc, char** argv);
