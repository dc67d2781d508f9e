// The installation folder as the program under Wine is given it: see windows_folder.h.
#include "windows_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Builds the Windows form of an installation folder and converts text into the bytes of a code
// page. ProgramFolderOf takes either the given text or the path derived from the native folder,
// and both routes end in EndWithBackslash, so its result always ends in a backslash.
// EncodeInCodePage and ParseCodePage work on their arguments alone.
std::string EndWithBackslash(const std::string& windowsFolder)
{
    return !windowsFolder.empty() && windowsFolder.back() == '\\' ? windowsFolder : windowsFolder + "\\";
}

std::string WindowsFolderOf(const std::string& nativeFolder)
{
    std::error_code code;
    std::string path = fs::absolute(nativeFolder, code).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t drive = path.find("/drive_c/");
    // The 9 is the length of /drive_c/: /home/u/.wine/drive_c/Games/X gives C:\Games\X\, while
    // /opt/game gives Z:\opt\game\.
    std::string folder = drive != std::string::npos ? "C:\\" + path.substr(drive + 9) : "Z:" + path;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return EndWithBackslash(folder);
}

}  // namespace

std::string ProgramFolderOf(const std::string& given, const std::string& nativeFolder)
{
    return given.empty() ? WindowsFolderOf(nativeFolder) : EndWithBackslash(given);
}

bool EncodeInCodePage(const std::string& text, unsigned codePage, std::string* encoded, std::string* error)
{
    // 65001 is UTF-8 (Windows 10's "Use Unicode UTF-8 for worldwide language support"), which
    // iconv knows by that name only.
    std::string name = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
    iconv_t converter = iconv_open(name.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *error = "code page " + std::to_string(codePage) + " is not known here";
        return false;
    }
    std::string input = text;
    // Each character takes at most 4 bytes in any code page that Windows programs run in.
    std::string output(4 * input.size() + 4, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size(), outLeft = output.size();
    bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted) {
        *error = "'" + text + "' holds a character that code page " + std::to_string(codePage) +
                 " has no place for, so the program can't be given it";
        return false;
    }
    encoded->assign(output.data(), output.size() - outLeft);
    return true;
}

bool ParseCodePage(const std::string& text, unsigned* codePage)
{
    // Five digits at most keep the number to 99999, so strtoul can't overflow; signs and leading
    // blanks, which it would accept, are refused.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *codePage = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return *codePage != 0;
}
