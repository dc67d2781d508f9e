// The program's look before its run, under Wine, on small installations that
// link-installations.sh makes with Linux's own links (Wine shows a symbolic link to a folder as
// Windows shows a junction): a folder linked out of the installation stops the run at its step; a
// folder linked to another inside it, and an installation folder reached through a link, do not. The same again where the volume gives an
// open folder no name by drive letter, as a RAM disk or an image mount does: the test replaces
// that one call, GetFinalPathNameByHandleA with VOLUME_NAME_DOS, by one that fails as there.
#include "installation.h"
#include "test_run.h"
#include "../../res/resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

typedef DWORD(WINAPI* GetFinalPathNameByHandleFunction)(HANDLE, LPSTR, DWORD, DWORD);
typedef FARPROC(WINAPI* GetProcAddressFunction)(HMODULE, LPCSTR);

GetProcAddressFunction RealGetProcAddress;
GetFinalPathNameByHandleFunction RealGetFinalPathName;
int DosNamesRefused;

// What Windows answers on a volume without a mount-manager entry.
DWORD WINAPI GetFinalPathNameWithoutDosNames(HANDLE handle, LPSTR path, DWORD bytes, DWORD flags)
{
    if ((flags & (VOLUME_NAME_NT | VOLUME_NAME_NONE | VOLUME_NAME_GUID)) == 0) {
        ++DosNamesRefused;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return RealGetFinalPathName(handle, path, bytes, flags);
}

FARPROC WINAPI GetProcAddressWithoutDosNames(HMODULE module, LPCSTR name)
{
    if (HIWORD(name) != 0 && std::strcmp(name, "GetFinalPathNameByHandleA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(GetFinalPathNameWithoutDosNames));
    return RealGetProcAddress(module, name);
}

// Puts replacement in the test program's own import of KERNEL32's GetProcAddress, through which
// the look finds its calls; restores the original with the same call.
void ReplaceGetProcAddress(void* replacement, void* original)
{
    unsigned char* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(NULL));
    IMAGE_NT_HEADERS* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        for (IMAGE_THUNK_DATA* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
             thunk->u1.Function != 0; ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != original)
                continue;
            DWORD protection;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &protection);
            thunk->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protection, &protection);
        }
    }
}

std::string Folder(const char* relative)
{
    std::string folder = LINKED_INSTALLATIONS_FOLDER;
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    return folder + "\\" + relative + "\\";
}

// The look's verdict on the installation: "" when the run would go, else the failing step's target.
std::string LookAt(const char* installation)
{
    std::string folder = Folder(installation);
    std::memcpy(TestFolder, folder.c_str(), folder.size() + 1);
    char target[MAX_PATH] = "unchanged";
    return LookBeforeTheRun(TestRun, IDR_PAYLOAD, target, sizeof target) ? std::string() : std::string(target);
}

void ExpectVerdicts()
{
    EXPECT_EQ(LookAt("plain"), "");
    EXPECT_EQ(LookAt("moved-back"), "");
    EXPECT_EQ(LookAt("linked-inside"), "");
    EXPECT_EQ(LookAt("linked-out"), "sounds\\German\\voices.mrf");
    EXPECT_EQ(LookAt("missing"), "sounds\\German\\voices.mrf");
}

TEST(InstallationLookTest, OnlyAFolderLinkedOutStopsTheRun)
{
    ExpectVerdicts();
}

TEST(InstallationLookTest, VolumesWithoutDriveLetterNamesAreComparedByDeviceName)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    void* original = reinterpret_cast<void*>(GetProcAddress(kernel32, "GetProcAddress"));
    void* replacement = reinterpret_cast<void*>(GetProcAddressWithoutDosNames);
    RealGetProcAddress = reinterpret_cast<GetProcAddressFunction>(original);
    RealGetFinalPathName = reinterpret_cast<GetFinalPathNameByHandleFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetFinalPathNameByHandleA")));
    ASSERT_NE(RealGetFinalPathName, nullptr);
    ReplaceGetProcAddress(replacement, original);
    DosNamesRefused = 0;
    ExpectVerdicts();
    ReplaceGetProcAddress(original, replacement);
    EXPECT_GT(DosNamesRefused, 0);
}

}  // namespace
