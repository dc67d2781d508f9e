// One folder's names: see folder_names_win32.h. They are kept as listed in one block of text,
// each with its attributes and length, and found without regard to case through a table of
// places (open addressing, at least twice as many as names).
#include "folder_names_win32.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace {

// A folder is listed once this many of its names have been found missing one by one: a folder
// where the run replaces files, or makes one or two, is not worth its list.
const unsigned MISSES_BEFORE_LISTING = 2;

struct Name {
    std::uint32_t textAt;
    std::uint32_t attributes;
    std::uint64_t bytes;
    bool alias;                 // the short 8.3 alias of a name
};

}  // namespace

struct FolderNames {
    char folder[MAX_PATH];      // the folder asked about last
    unsigned missed;            // names found missing there one by one
    bool tried;                 // listed, or tried to be
    bool listed;                // false: not listed whole, or it holds names outside ASCII
    char* text;                 // the names, each NUL-ended
    std::size_t textUsed;
    std::size_t textRoom;
    Name* names;
    std::size_t count;
    std::size_t nameRoom;
    std::uint32_t* places;      // index + 1 of a name; 0: free
    std::size_t placeRoom;      // a power of two
};

namespace {

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::uint32_t NameHash(const char* name)
{
    std::uint32_t hash = 2166136261u;
    for (; *name != '\0'; ++name)
        hash = (hash ^ static_cast<unsigned char>(Upper(*name))) * 16777619u;
    return hash;
}

bool SameWithoutCase(const char* a, const char* b)
{
    for (; *a != '\0' && Upper(*a) == Upper(*b); ++a, ++b) {
    }
    return *a == '\0' && *b == '\0';
}

void* Grown(void* block, std::size_t bytes)
{
    return block == NULL ? HeapAlloc(GetProcessHeap(), 0, bytes) : HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

// The name spelt as asked, where the folder holds it so; else the first that matches without
// regard to case; null where none does.
const Name* Find(const FolderNames& list, const char* name)
{
    if (list.count == 0)
        return NULL;
    const Name* matching = NULL;
    for (std::size_t at = NameHash(name) & (list.placeRoom - 1);; at = (at + 1) & (list.placeRoom - 1)) {
        std::uint32_t place = list.places[at];
        if (place == 0)
            return matching;
        const Name& found = list.names[place - 1];
        const char* text = list.text + found.textAt;
        if (!SameWithoutCase(text, name))
            continue;
        if (!found.alias && std::strcmp(text, name) == 0)
            return &found;
        if (matching == NULL)
            matching = &found;
    }
}

void Place(FolderNames& list, std::size_t index)
{
    std::size_t at = NameHash(list.text + list.names[index].textAt) & (list.placeRoom - 1);
    while (list.places[at] != 0)
        at = (at + 1) & (list.placeRoom - 1);
    list.places[at] = static_cast<std::uint32_t>(index + 1);
}

bool GrowPlaces(FolderNames& list)
{
    std::size_t room = list.placeRoom == 0 ? 256 : list.placeRoom * 2;
    std::uint32_t* places = static_cast<std::uint32_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, room * sizeof *places));
    if (places == NULL)
        return false;
    if (list.places != NULL)
        HeapFree(GetProcessHeap(), 0, list.places);
    list.places = places;
    list.placeRoom = room;
    for (std::size_t i = 0; i < list.count; ++i)
        Place(list, i);
    return true;
}

// Room for one name more of length characters; the table of places is made anew, twice the
// size, when it would be more than half full.
bool RoomForOneMore(FolderNames& list, std::size_t length)
{
    if (list.textUsed + length + 1 > list.textRoom) {
        std::size_t room = (list.textRoom == 0 ? 16 * 1024 : list.textRoom * 2) + length + 1;
        char* text = static_cast<char*>(Grown(list.text, room));
        if (text == NULL)
            return false;
        list.text = text;
        list.textRoom = room;
    }
    if (list.count == list.nameRoom) {
        std::size_t room = list.nameRoom == 0 ? 256 : list.nameRoom * 2;
        Name* names = static_cast<Name*>(Grown(list.names, room * sizeof *names));
        if (names == NULL)
            return false;
        list.names = names;
        list.nameRoom = room;
    }
    return 2 * (list.count + 1) <= list.placeRoom || GrowPlaces(list);
}

// False where the name holds a character outside ASCII, or there is no memory for it.
bool AddName(FolderNames& list, const WCHAR* name, const WIN32_FIND_DATAW& found, bool alias)
{
    std::size_t length = std::wcslen(name);
    if (length == 0)
        return true;
    if (!RoomForOneMore(list, length))
        return false;
    char* text = list.text + list.textUsed;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] >= 0x80)
            return false;
        text[i] = static_cast<char>(name[i]);
    }
    text[length] = '\0';
    std::uint64_t bytes = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    list.names[list.count] = Name{static_cast<std::uint32_t>(list.textUsed), found.dwFileAttributes, bytes, alias};
    list.textUsed += length + 1;
    Place(list, list.count++);
    return true;
}

// Every name in folder and its 8.3 alias. A folder that isn't there (one the run makes) is not
// listed: each name is then looked at as before.
bool ListFolder(FolderNames& list, const char* folder)
{
    list.textUsed = 0;
    list.count = 0;
    if (list.places != NULL)
        std::memset(list.places, 0, list.placeRoom * sizeof *list.places);
    WCHAR pattern[MAX_PATH + 2];
    int length = MultiByteToWideChar(CP_ACP, 0, folder, -1, pattern, MAX_PATH);
    if (length <= 0)
        return false;
    std::wcscpy(pattern + length - 1, L"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoStandard, &found, FindExSearchNameMatch, NULL, 0);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool whole = true;
    do {
        whole = AddName(list, found.cFileName, found, false) && AddName(list, found.cAlternateFileName, found, true);
    } while (whole && FindNextFileW(search, &found));
    whole = whole && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return whole;
}

}  // namespace

void NoteNameMissing(FolderNames* list)
{
    if (list != NULL)
        ++list->missed;
}

FolderNames* BeginFolderNames()
{
    return static_cast<FolderNames*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(FolderNames)));
}

void EndFolderNames(FolderNames* list)
{
    if (list == NULL)
        return;
    for (void* block : {static_cast<void*>(list->text), static_cast<void*>(list->names), static_cast<void*>(list->places)}) {
        if (block != NULL)
            HeapFree(GetProcessHeap(), 0, block);
    }
    HeapFree(GetProcessHeap(), 0, list);
}

ListedName LookUpListedName(FolderNames* list, const char* folder, const char* name, std::uint32_t* attributes,
                            std::uint64_t* bytes)
{
    if (list == NULL || std::strlen(folder) >= MAX_PATH)
        return ListedName::Unknown;
    if (std::strcmp(list->folder, folder) != 0) {
        std::strcpy(list->folder, folder);
        list->missed = 0;
        list->tried = list->listed = false;
    }
    if (!list->tried && list->missed >= MISSES_BEFORE_LISTING) {
        list->tried = true;
        list->listed = ListFolder(*list, folder);
    }
    if (!list->listed)
        return ListedName::Unknown;
    const Name* found = Find(*list, name);
    if (found == NULL)
        return ListedName::Missing;
    if (found->alias || std::strcmp(list->text + found->textAt, name) != 0)
        return ListedName::Unknown;
    *attributes = found->attributes;
    *bytes = found->bytes;
    return ListedName::Listed;
}
