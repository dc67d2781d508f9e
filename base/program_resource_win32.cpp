// The lookup of a carried resource: see program_resource_win32.h.
#include "program_resource_win32.h"

// Finds, loads and locks the resource in turn. The pointer leads into the module's own image, so
// it holds only while the module stays loaded; *size leaves 0 only once the lock has succeeded.
const unsigned char* FindProgramResource(HMODULE module, unsigned id, const char* typeName, DWORD* size)
{
    *size = 0;
    if (typeName == NULL)
        return NULL;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(LOWORD(id)), typeName);
    if (resource == NULL)
        return NULL;
    HGLOBAL loaded = LoadResource(module, resource);
    const unsigned char* bytes = loaded != NULL ? static_cast<const unsigned char*>(LockResource(loaded)) : NULL;
    if (bytes != NULL)
        *size = SizeofResource(module, resource);
    return bytes;
}
