// The one lookup of a resource that a program carries, for every Win32 step that takes one.
#pragma once
#include <windows.h>

// The bytes of module's resource id (its low 16 bits) of type typeName, where the resource lookup
// puts them (they need no release), with their size in *size. Null, with *size 0, when typeName is
// null or the module has no such resource or it can't be loaded. A null module is the program's
// own.
const unsigned char* FindProgramResource(HMODULE module, unsigned id, const char* typeName, DWORD* size);
