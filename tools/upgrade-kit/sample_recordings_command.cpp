// Placeholder until this subcommand is built.
#include "commands.h"
#include <cstdio>

int RunSampleRecordings(int, char** argv)
{
    std::fprintf(stderr, "upgrade-kit: %s is not built yet\n", argv[0]);
    return 1;
}

