// Planted names on Windows: see safe_file.h. A name is opened as itself (a link, not what it
// leads to) and removed through that handle, so that what is removed is what was looked at. The
// calls that do so came with Vista, as file links did; they are looked up at run time, so that
// the program still starts where they are missing, and there a name is removed by DeleteFileA.
#include "safe_file.h"
#include "code_page.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

namespace {

typedef DWORD(WINAPI* GetFinalPathNameByHandleFunction)(HANDLE, LPSTR, DWORD, DWORD);
typedef BOOL(WINAPI* GetFileInformationByHandleExFunction)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
typedef BOOL(WINAPI* SetFileInformationByHandleFunction)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

struct HandleCalls {
    bool available;
    GetFinalPathNameByHandleFunction getFinalPathName;
    GetFileInformationByHandleExFunction getInformation;
    SetFileInformationByHandleFunction setInformation;
};

void* Kernel32Function(const char* name)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 != NULL ? reinterpret_cast<void*>(GetProcAddress(kernel32, name)) : NULL;
}

const HandleCalls& Calls()
{
    static HandleCalls calls;
    static bool looked;
    if (!looked) {
        calls.getFinalPathName =
            reinterpret_cast<GetFinalPathNameByHandleFunction>(Kernel32Function("GetFinalPathNameByHandleA"));
        calls.getInformation =
            reinterpret_cast<GetFileInformationByHandleExFunction>(Kernel32Function("GetFileInformationByHandleEx"));
        calls.setInformation =
            reinterpret_cast<SetFileInformationByHandleFunction>(Kernel32Function("SetFileInformationByHandle"));
        calls.available = calls.getFinalPathName != NULL && calls.getInformation != NULL && calls.setInformation != NULL;
        looked = true;
    }
    return calls;
}

// Longer than any path the program writes, for the name Windows gives an open file.
const DWORD FINAL_PATH_BYTES = 1024;

enum class NameKind {
    Nothing,
    File,
    SharedFile,       // a file that has other names too (hard links)
    Folder,
    Link,             // a symbolic link or a junction, seen as itself
    HiddenLink,       // Wine: a symbolic link seen as the file it leads to
    Unknown,          // it can't be told (held open elsewhere, say)
};

const char* LastComponent(const char* path)
{
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/')
            last = c + 1;
    }
    return last;
}

// Opens what stands at path itself (a link, not what it leads to), for looking at it; what it is
// comes from KindOf.
HANDLE OpenNameItself(const char* path, DWORD access, NameKind* kind)
{
    HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::Nothing : NameKind::Unknown;
    }
    return handle;
}

bool SameText(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, static_cast<int>(aLength), b,
                          static_cast<int>(bLength)) == CSTR_EQUAL;
}

// The name Windows gives the open file, as it was opened (Wine: the file a link led to), without
// the "\\?\" that it begins with. final holds FINAL_PATH_BYTES.
const char* FinalPathOf(HANDLE handle, char* final)
{
    DWORD length = Calls().getFinalPathName(handle, final, FINAL_PATH_BYTES, FILE_NAME_OPENED);
    if (length == 0 || length >= FINAL_PATH_BYTES)
        return NULL;
    return std::strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final;
}

// The same for the folder that path names its file in, without a separator at its end.
const char* FolderFinalPathOf(const char* path, char* final)
{
    char folder[FINAL_PATH_BYTES];
    std::size_t length = static_cast<std::size_t>(LastComponent(path) - path);
    if (length >= sizeof folder)
        return NULL;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    if (length == 0)
        std::memcpy(folder, ".", 2);
    HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    const char* found = FinalPathOf(handle, final);
    CloseHandle(handle);
    std::size_t foundLength = found != NULL ? std::strlen(found) : 0;
    // By characters: the name may end in a double-byte character whose second byte is 0x5C.
    if (foundLength > 0 && found[foundLength - 1] == '\\' &&
        LastCharacterStart(found, foundLength, ActiveCodePageLeadBytes()) == foundLength - 1)
        final[found - final + foundLength - 1] = '\0';
    return found;
}

// Whether the open file is path's own name in path's own folder. First against the full path
// (a string operation); where that differs, as a link or another drive letter on the way would
// make it, against the folder's own final name.
bool IsFileAtItsOwnName(HANDLE handle, const char* path)
{
    char finalBytes[FINAL_PATH_BYTES];
    const char* final = FinalPathOf(handle, finalBytes);
    if (final == NULL)
        return false;
    char full[FINAL_PATH_BYTES];
    DWORD fullLength = GetFullPathNameA(path, sizeof full, full, NULL);
    if (fullLength > 0 && fullLength < sizeof full && SameText(final, std::strlen(final), full, fullLength))
        return true;
    char folderBytes[FINAL_PATH_BYTES];
    const char* folder = FolderFinalPathOf(path, folderBytes);
    if (folder == NULL)
        return false;
    const char* name = LastComponent(final);
    std::size_t finalFolderLength = name > final ? static_cast<std::size_t>(name - final) - 1 : 0;
    return SameText(final, finalFolderLength, folder, std::strlen(folder)) &&
           SameText(name, std::strlen(name), LastComponent(path), std::strlen(LastComponent(path)));
}

// Windows shows a link as a reparse point whose tag stands for another name. Wine 8 shows a
// symbolic link as the file it leads to, and names that file for the handle: a file that is not
// at path's own name is such a link. (On Windows a name given as its short 8.3 alias might read
// so too.)
NameKind KindOf(HANDLE handle, const char* path)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!Calls().getInformation(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return NameKind::Unknown;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag))
        return NameKind::Link;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return NameKind::Folder;
    if (!IsFileAtItsOwnName(handle, path))
        return NameKind::HiddenLink;
    // Not GetFileInformationByHandle, which also reads the volume's serial number: under Wine
    // that costs most of a millisecond a file.
    FILE_STANDARD_INFO standard;
    if (!Calls().getInformation(handle, FileStandardInfo, &standard, sizeof standard))
        return NameKind::Unknown;
    return standard.NumberOfLinks > 1 ? NameKind::SharedFile : NameKind::File;
}

bool RemoveThrough(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return Calls().setInformation(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool RemoveNameAt(const char* path)
{
    // Without file links (before Vista) a name is a file or a folder, which DeleteFileA refuses.
    if (!Calls().available)
        return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    NameKind kind = NameKind::Nothing;
    HANDLE handle = OpenNameItself(path, DELETE | FILE_READ_ATTRIBUTES, &kind);
    if (handle == INVALID_HANDLE_VALUE)
        return kind == NameKind::Nothing;
    kind = KindOf(handle, path);
    bool removed = (kind == NameKind::File || kind == NameKind::SharedFile || kind == NameKind::Link) &&
                   RemoveThrough(handle);
    CloseHandle(handle);
    return removed;
}

static bool IsRemovableLink(NameKind kind)
{
    return kind == NameKind::Link || kind == NameKind::SharedFile;
}

// Looked at with the least access first: a payload file is seldom a link, and it is met once per
// record.
bool RemoveLinkAt(const char* path)
{
    if (!Calls().available)
        return true;
    NameKind kind = NameKind::Nothing;
    HANDLE handle = OpenNameItself(path, FILE_READ_ATTRIBUTES, &kind);
    // What can't be opened so is left to the write, which meets it as before.
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    kind = KindOf(handle, path);
    CloseHandle(handle);
    if (!IsRemovableLink(kind))
        return kind != NameKind::HiddenLink;
    handle = OpenNameItself(path, DELETE | FILE_READ_ATTRIBUTES, &kind);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool removed = IsRemovableLink(KindOf(handle, path)) && RemoveThrough(handle);
    CloseHandle(handle);
    return removed;
}

namespace {

// The stream over a handle the caller opened for writing; the handle is closed on failure, and
// path removed when the caller had made it.
std::FILE* StreamOver(HANDLE handle, const char* path, bool made)
{
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        if (made)
            DeleteFileA(path);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
        if (made)
            DeleteFileA(path);
    }
    return file;
}

}  // namespace

std::FILE* CreateNewFile(const char* path, const char*)
{
    // Others may read the file while it is written, but not change it.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return StreamOver(handle, path, true);
}

// One open serves both the look and the write, where a look by name and then "wb" would open the
// file twice (under Wine each open is a good part of a millisecond) and leave a moment between
// them. The open shares as "wb" does; what "wb" refuses (a read-only file, a folder, a file held
// without sharing) stays refused.
std::FILE* OpenFileToRewrite(const char* path)
{
    if (!Calls().available)
        return std::fopen(path, "wb");
    HANDLE handle = CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        // Nothing there (Wine shows the same where a symbolic link leads nowhere): made new, which
        // such a link, or a name that appears meanwhile, makes fail.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return CreateNewFile(path, nullptr);
        return nullptr;
    }
    NameKind kind = KindOf(handle, path);
    if (IsRemovableLink(kind)) {
        CloseHandle(handle);
        return RemoveLinkAt(path) ? CreateNewFile(path, nullptr) : nullptr;
    }
    if (kind != NameKind::File || !SetEndOfFile(handle)) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return StreamOver(handle, path, false);
}
