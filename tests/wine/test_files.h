// Whole files for the Windows tests, read in one go so that a comparison sees every byte.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// True with the file's bytes in content; false when the file can't be opened.
inline bool ReadWholeTestFile(const std::string& path, std::string* content)
{
    content->clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        content->append(chunk, got);
    std::fclose(file);
    return true;
}

// The file's bytes as text, or "<missing>" when it can't be opened.
inline std::string ReadTestFile(const std::string& path)
{
    std::string content;
    return ReadWholeTestFile(path, &content) ? content : "<missing>";
}

// The file's bytes; none when it can't be opened.
inline std::vector<unsigned char> ReadTestBytes(const std::string& path)
{
    std::string content;
    ReadWholeTestFile(path, &content);
    return std::vector<unsigned char>(content.begin(), content.end());
}
