// payload_file_holder PATH READY RELEASE: a second process that holds PATH open with share mode
// 0 until the named event RELEASE is set (or a minute has passed), having set READY once it
// holds the file. Exit code 0 when it held the file, 1 otherwise.
#include <windows.h>

namespace {

const DWORD HOLD_LIMIT_MS = 60000;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 1;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == NULL || release == NULL)
        return 1;
    SetEvent(ready);
    WaitForSingleObject(release, HOLD_LIMIT_MS);
    CloseHandle(file);
    return 0;
}
