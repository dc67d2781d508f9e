// The run's payload files in place: see files_in_place_win32.h. The notes are made on the look's
// thread before any write and only read while the writers run, so that they need no lock.
#include "files_in_place_win32.h"

#include <windows.h>

#include <cstring>

namespace {

struct NotedFile {
    std::size_t length;
    bool holdsItsData;
    bool notedTwice;   // two names of the run are one file: which bytes it ends with depends on both
    char path[1];      // length + 1 bytes, as given
};

// Found by the hash of their paths folded to lower case (Windows compares names without regard
// to case), in a table kept at most half full.
struct FilesInPlace {
    bool none;   // no file is left in place in this run
    std::size_t count;
    std::size_t room;   // a power of two
    NotedFile** slots;
};

FilesInPlace Notes;

char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t HashOf(const char* path, std::size_t length)
{
    std::size_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(Folded(path[i]))) * 16777619u;
    return hash;
}

bool SamePath(const NotedFile& file, const char* path, std::size_t length)
{
    if (file.length != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (Folded(file.path[i]) != Folded(path[i]))
            return false;
    }
    return true;
}

// The slot of path's note, or the empty slot where it would go.
NotedFile** SlotOf(const char* path, std::size_t length)
{
    std::size_t slot = HashOf(path, length) & (Notes.room - 1);
    while (Notes.slots[slot] != NULL && !SamePath(*Notes.slots[slot], path, length))
        slot = (slot + 1) & (Notes.room - 1);
    return &Notes.slots[slot];
}

bool Grow()
{
    std::size_t room = Notes.room == 0 ? 1024 : Notes.room * 2;
    NotedFile** slots = static_cast<NotedFile**>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, room * sizeof *slots));
    if (slots == NULL)
        return false;
    NotedFile** old = Notes.slots;
    std::size_t oldRoom = Notes.room;
    Notes.slots = slots;
    Notes.room = room;
    for (std::size_t i = 0; i < oldRoom; ++i) {
        if (old[i] != NULL)
            *SlotOf(old[i]->path, old[i]->length) = old[i];
    }
    if (old != NULL)
        HeapFree(GetProcessHeap(), 0, old);
    return true;
}

}  // namespace

void NoteFileInPlace(const char* path, bool holdsItsData)
{
    if (Notes.none)
        return;
    if ((Notes.count + 1) * 2 > Notes.room && !Grow()) {
        LeaveNoFileInPlace();
        return;
    }
    std::size_t length = std::strlen(path);
    NotedFile** slot = SlotOf(path, length);
    if (*slot != NULL) {
        (*slot)->notedTwice = true;
        return;
    }
    NotedFile* file = static_cast<NotedFile*>(HeapAlloc(GetProcessHeap(), 0, sizeof(NotedFile) + length));
    if (file == NULL) {
        LeaveNoFileInPlace();
        return;
    }
    file->length = length;
    file->holdsItsData = holdsItsData;
    file->notedTwice = false;
    std::memcpy(file->path, path, length + 1);
    *slot = file;
    ++Notes.count;
}

void LeaveNoFileInPlace()
{
    EndFilesInPlace();
    Notes.none = true;
}

bool IsFileInPlace(const char* path)
{
    if (Notes.none || Notes.count == 0)
        return false;
    const NotedFile* file = *SlotOf(path, std::strlen(path));
    return file != NULL && file->holdsItsData && !file->notedTwice;
}

void EndFilesInPlace()
{
    for (std::size_t i = 0; i < Notes.room; ++i) {
        if (Notes.slots[i] != NULL)
            HeapFree(GetProcessHeap(), 0, Notes.slots[i]);
    }
    if (Notes.slots != NULL)
        HeapFree(GetProcessHeap(), 0, Notes.slots);
    Notes = FilesInPlace();
}
