// The sample payload tree: a deterministic stand-in, shaped like the delivered payload, for the
// build's payload image and for demo installations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SampleFile {
    const char* name;  // relative to the tree, backslashes between folders
    std::uint32_t size;
};

// The sample's 112 files in the order upgrade-kit pack stores them: by folder, then by name,
// byte-wise.
const std::vector<SampleFile>& SamplePayloadFiles();

// Writes the sample tree under dir, creating dir and every folder as needed and replacing files
// that exist. Contents are pseudo-random from a fixed seed per name: the same on every run and
// machine, and incompressible. False, with a one-line reason in error, on the first failure.
bool WriteSamplePayload(const std::string& dir, std::string* error);
