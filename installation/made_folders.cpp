// The folders a run makes, as a look counts them: see made_folders.h.
#include "made_folders.h"

#include <cstdlib>

// Keeps a growing list of folder names, matched by length and ASCII-folded bytes. Remembering a
// folder doesn't look for duplicates, so a caller that counts each folder once asks IsMadeFolder
// first.
bool SameNameIgnoringAsciiCase(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsMadeFolder(const MadeFolders& made, const char* folder, std::size_t length)
{
    for (std::size_t i = 0; i < made.count; ++i) {
        // Comparing lengths first keeps the byte comparison inside both names and stops "data"
        // from matching "database".
        if (made.items[i].length == length && SameNameIgnoringAsciiCase(made.items[i].name, folder, length))
            return true;
    }
    return false;
}

void RememberMadeFolder(MadeFolders* made, const char* folder, std::size_t length)
{
    if (made->count == made->room) {
        std::size_t room = made->room == 0 ? 16 : made->room * 2;
        void* grown = std::realloc(made->items, room * sizeof(MadeFolder));
        // A failed realloc leaves the old block valid, so the list keeps what it had.
        if (grown == nullptr)
            return;
        made->items = static_cast<MadeFolder*>(grown);
        made->room = room;
    }
    // Only the pointer is kept, so the text must outlive the list.
    made->items[made->count++] = MadeFolder{folder, length};
}

void ForgetMadeFolders(MadeFolders* made)
{
    std::free(made->items);
    *made = MadeFolders();
}
