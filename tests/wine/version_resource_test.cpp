// The program's version resource as Windows reads it for the file's properties: the fixed file
// and product versions, and the strings of its US English, code page 1252 block.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char> ReadVersionInfo(const char* path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data()))
        info.clear();
    return info;
}

std::string VersionString(std::vector<char>& info, const char* name)
{
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return "(none)";
    return std::string(value);
}

TEST(VersionResourceTest, TheProgramSaysWhatItIsAndWhichVersion)
{
    std::vector<char> info = ReadVersionInfo(VARNHOLD_PROGRAM);
    ASSERT_FALSE(info.empty()) << "no version resource in " << VARNHOLD_PROGRAM;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(19, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(19, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(VersionString(info, "FileDescription"), "Varnhold Upgrade");
    EXPECT_EQ(VersionString(info, "ProductName"), "Varnhold Upgrade");
    EXPECT_EQ(VersionString(info, "FileVersion"), "1.19.0.0");
    EXPECT_EQ(VersionString(info, "ProductVersion"), "1.19.0.0");
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "VarnholdUpgrade.exe");
}

}  // namespace
