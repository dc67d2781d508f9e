// Whole files for the native tests: read in one piece, and written with the folders above them.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The file's bytes; empty when it can't be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}
