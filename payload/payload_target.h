// The platform's share of writing payload files: opening a target for writing and creating one
// folder, both given as the extractor builds them (the installation folder followed by a name
// with backslashes).
#pragma once
#include <cstdio>

// Opens path for binary writing, created or truncated ("wb"). Null on failure.
std::FILE* OpenPayloadFile(const char* path);

// Creates the one folder path, not its parents. False on failure, a folder that exists included.
bool CreatePayloadFolder(const char* path);
