// Windows-style paths on a POSIX file system: see native_path.h.
#include "native_path.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The entries of folder that component names without regard to case, in byte order; only the
// exact one when it is there.
std::vector<std::string> MatchingEntries(const std::string& folder, const std::string& component)
{
    if (Exists(folder + component))
        return {component};
    std::vector<std::string> matches;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return matches;
    while (const dirent* entry = readdir(listing)) {
        if (SameNameIgnoringCase(entry->d_name, component.c_str()))
            matches.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The entry of folder that component names, as Windows would find it; empty when none does.
std::string MatchComponent(const std::string& folder, const std::string& component)
{
    std::vector<std::string> matches = MatchingEntries(folder, component);
    return matches.empty() ? std::string() : matches.front();
}

// The components of a name with backslashes between them; empty ones are skipped, as Windows
// skips doubled separators.
std::vector<std::string> ComponentsOf(const char* name)
{
    std::vector<std::string> components;
    for (const char* start = name; *start != '\0';) {
        const char* end = std::strchr(start, '\\');
        std::size_t length = end == nullptr ? std::strlen(start) : static_cast<std::size_t>(end - start);
        if (length > 0)
            components.emplace_back(start, length);
        start += length + (end == nullptr ? 0 : 1);
    }
    return components;
}

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

bool NativePathUnder(const std::string& folder, const char* name, std::string* native)
{
    *native = WithSlash(folder);
    std::vector<std::string> components = ComponentsOf(name);
    bool matching = true;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            native->push_back('/');
        std::string found = matching ? MatchComponent(*native, components[i]) : std::string();
        matching = !found.empty();
        *native += matching ? found : components[i];
    }
    return !components.empty();
}

bool NativePathOf(const char* path, std::string* native)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    return NativePathUnder(std::string(path, static_cast<std::size_t>(name - path)), name, native);
}

bool FindNameAmbiguity(const std::string& folder, const char* name, NameAmbiguity* ambiguity)
{
    std::string native = WithSlash(folder);
    for (const std::string& component : ComponentsOf(name)) {
        std::vector<std::string> matches = MatchingEntries(native, component);
        if (matches.empty())
            return false;
        if (matches.size() > 1) {
            *ambiguity = NameAmbiguity{native, matches};
            return true;
        }
        native += matches.front() + "/";
    }
    return false;
}
