// What the program hands each of its Win32 steps (the look before the run, the sound archive
// append, the payload extraction): the installation folder, the program's module, and the seams
// through which a step tells how far it is and asks whether it may go on. The steps read nothing
// of the program but this; the folder prompt, which runs before the folder is settled, takes the
// module and the buffer it fills.
#pragma once
#include <windows.h>

#include <cstdint>

// Every message box of the program carries this caption.
#define MESSAGE_CAPTION "VH patch"

// Texts loaded from the string table go into buffers of this size.
const int TEXT_BUFFER_BYTES = 260;

struct RunContext {
    // The installation folder (MAX_PATH bytes), which every target path begins with; the steps
    // only read it.
    const char* installFolder;
    // The module whose resources the steps take (recordings, payload, strings, dialogs); null is
    // the program's own.
    HINSTANCE module;
    // The seams below are called on the thread that runs the step, which need not be the window's:
    // they must neither wait for a window nor touch one but through what another thread may use.
    // Called once per name looked at and per piece written. May be null.
    void (*keepAnswering)();
    // done of total bytes of the payload image written so far. May be null.
    void (*showProgress)(std::uint64_t done, std::uint64_t total);
    // Called between two payload files, the one before whole and the next not yet opened: tells
    // whether the run may go on (false once the session is ending: the run then stops there). May
    // be null.
    bool (*mayGoOn)();
};
