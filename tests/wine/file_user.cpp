// file_user MODE PATH READY RELEASE [MS]: another program using PATH as the installation's users
// do, having set the named event READY once it does, until the named event RELEASE is set (or a
// minute has passed). MODE:
//   run    a running program: this program's own copy started as PATH (the system holds its image)
//   map    a reader that keeps a view: PATH mapped read-only, and both of its handles closed
//   hold   PATH held open without sharing; with MS, let go after MS milliseconds
//   write  PATH held open for writing, sharing writes but not reads (as a log's writer may)
// Exit code 0 when it did so, 1 otherwise.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

const DWORD USE_LIMIT_MS = 60000;

bool MapAndCloseHandles(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    void* view = mapping != NULL ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
    if (mapping != NULL)
        CloseHandle(mapping);
    CloseHandle(file);
    return view != NULL;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 1;
    const char* mode = argv[1];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (std::strcmp(mode, "hold") == 0) {
        file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
    } else if (std::strcmp(mode, "write") == 0) {
        file = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
    } else if (std::strcmp(mode, "map") == 0) {
        if (!MapAndCloseHandles(argv[2]))
            return 1;
    } else if (std::strcmp(mode, "run") != 0) {
        return 1;
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (ready == NULL || release == NULL)
        return 1;
    SetEvent(ready);
    DWORD limit = argc > 5 ? static_cast<DWORD>(std::strtoul(argv[5], NULL, 10)) : USE_LIMIT_MS;
    WaitForSingleObject(release, limit);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}
