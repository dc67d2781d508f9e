// The Win32 calls through which the safe writes and the sound archive's replace meet the file
// system, in one table. In the program they are the system's own: the calls Vista brought are
// looked up at run time (null where this Windows lacks them), the rest are the imported ones.
// A Windows test program puts a table of its own in their place, with one call answering as
// Windows does on a volume that Wine can't show (FAT, a RAM disk, a compressed file), and
// looks at what ends up on disk.
#pragma once
#include <windows.h>

struct FileSystemCalls {
    HANDLE(WINAPI* createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* createDirectory)(LPCSTR, LPSECURITY_ATTRIBUTES);
    BOOL(WINAPI* moveFile)(LPCSTR, LPCSTR, DWORD);
    void(WINAPI* sleep)(DWORD);
    // Vista and later.
    DWORD(WINAPI* getFinalPathName)(HANDLE, LPWSTR, DWORD, DWORD);
    BOOL(WINAPI* getInformation)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    BOOL(WINAPI* setInformation)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    int(WINAPI* compareOrdinal)(LPCWSTR, int, LPCWSTR, int, BOOL);
    // ntdll's RtlGetLastNtStatus (XP and later): the status behind the last error, which alone
    // tells a name whose deletion is pending from one that may not be opened.
    LONG(NTAPI* lastNtStatus)();
    // The volume a path lies on (its mount point: a drive's root, or a folder another volume is
    // mounted at) and that volume's free space and cluster, for the look's measure of each volume.
    BOOL(WINAPI* getVolumePathName)(LPCWSTR, LPWSTR, DWORD);
    BOOL(WINAPI* getDiskFreeSpaceEx)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    BOOL(WINAPI* getDiskFreeSpace)(LPCWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
};

// The system's own calls.
FileSystemCalls SystemFileCalls();

// A function of a system DLL that the process has loaded (kernel32, ntdll), looked up by name:
// null where this Windows lacks it. The one lookup of the table's calls and of the look's.
void* SystemFunction(const char* module, const char* name);

// calls without the ones Vista brought, as Windows XP has them.
void WithoutVistasCalls(FileSystemCalls* calls);

// The calls in use: the system's own unless a test program gave others.
const FileSystemCalls& FileCalls();

// For test programs: the calls from now on. What was learned about folders is forgotten.
void UseFileCalls(const FileSystemCalls& calls);

// A brief hold by someone else (an antivirus scanner, the search indexer, a sync client that
// opens a file just written): a sharing or lock violation, or a name whose deletion is pending.
// To be asked right after the call failed.
bool IsBriefHold(DWORD error);

// A name whose deletion is pending: it goes when its last holder closes it.
bool IsDeletePending(DWORD error);

// Waits before try number attempt + 1 of a call that met a brief hold: with growing pauses, about
// two seconds in all. False, without waiting, once that time is used up.
bool WaitBeforeRetry(unsigned attempt);
