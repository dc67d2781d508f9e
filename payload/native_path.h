// Windows-style paths on a POSIX file system, for upgrade-kit's apply: a folder given natively,
// followed by a relative name with backslashes that is matched as Windows matches names.
#pragma once
#include <string>
#include <vector>

// Turns path into a native one. The text up to and including its last '/' is a native folder,
// taken as it is; the rest is a relative name whose backslash-separated components are looked up
// one by one without regard to case (ASCII letters), as Windows does: an entry of exactly that
// name wins, otherwise the first in byte order that differs only in case; a component with no
// such entry (and every one after it) keeps its spelling. Empty components are skipped, as
// Windows skips doubled separators. False when path holds no component at all.
bool NativePathOf(const char* path, std::string* native);

// The same with the native folder given apart (a '/' is put between it and the name), so that
// the folder may hold any character, a backslash included.
bool NativePathUnder(const std::string& folder, const char* name, std::string* native);

// Whether two names are the same without regard to the case of ASCII letters.
bool SameNameIgnoringCase(const char* a, const char* b);

// Two or more entries of one folder that a component names without regard to case, none of them
// spelt exactly as the component: Windows sees one name there, and which of them a program under
// Wine gets is not to be predicted.
struct NameAmbiguity {
    std::string folder;                  // the native folder that holds them
    std::vector<std::string> variants;   // their names, in byte order
};

// Walks name's components under folder as NativePathUnder does and reports the first that is
// ambiguous. False when none is.
bool FindNameAmbiguity(const std::string& folder, const char* name, NameAmbiguity* ambiguity);
