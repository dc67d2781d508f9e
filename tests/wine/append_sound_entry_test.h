/* Resources of the sound archive test program, shared by its resource script and its code. */
#ifndef APPEND_SOUND_ENTRY_TEST_H
#define APPEND_SOUND_ENTRY_TEST_H

/* Type WAVE: the 40 bytes 0x50..0x77 of the example archive's appended entry, stored without a
   terminator; an empty resource; and a number that names no resource. */
#define TEST_WAVE_ID     300
#define EMPTY_WAVE_ID    301
#define MISSING_WAVE_ID  302
#define TEST_WAVE_TEXT   "PQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvw"

#endif
