// The sample payload tree: its files and the writer that lays them out (see sample_payload.h).
#include "sample_payload.h"
#include "kit_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Made up to match the figures of the delivered payload: 112 files and 21,966,079 bytes; sizes
// from 1,078 to 1,409,024; 1, 6, 78, 16 and 11 files at depths 0 to 4; files in 24 folders
// (the top one counted); 28 folders below the top, 5 of them holding only folders; names of 11
// to 55 characters, 71 with spaces, one with two spaces in a row.
const std::vector<SampleFile> SAMPLE_FILES = {
    {"Read Me.txt", 14733},
    {"Bin\\Varnhold.exe", 1409024},
    {"Bin\\Varnhold.ico", 2238},
    {"Data\\Menus\\load-save.mnu", 12806},
    {"Data\\Menus\\main_menu.mnu", 23114},
    {"Data\\Menus\\multiplayer_lobby.mnu", 31775},
    {"Data\\Menus\\options_menu.mnu", 17390},
    {"Data\\Terrain\\World Heightmap (1024).raw", 1048576},
    {"Data\\Text\\Czech\\Credits (Czech).txt", 6190},
    {"Data\\Text\\Czech\\strings_cs.dat", 91864},
    {"Data\\Text\\Czech\\Source\\strings_cs.txt", 58675},
    {"Data\\Text\\English\\Credits (English).txt", 6770},
    {"Data\\Text\\English\\strings_en.dat", 66344},
    {"Data\\Text\\English\\Source\\editor_strings_en.txt", 14691},
    {"Data\\Text\\English\\Source\\menu_strings_en.txt", 1078},
    {"Data\\Text\\English\\Source\\strings_en.txt", 58720},
    {"Data\\Text\\French\\Credits (French).txt", 5163},
    {"Data\\Text\\French\\strings_fr.dat", 77894},
    {"Data\\Text\\French\\Source\\strings_fr.txt", 46244},
    {"Data\\Text\\German\\Credits (German).txt", 4773},
    {"Data\\Text\\German\\strings_de.dat", 92169},
    {"Data\\Text\\German\\Source\\strings_de.txt", 35931},
    {"Data\\Text\\Italian\\Credits (Italian).txt", 5564},
    {"Data\\Text\\Italian\\strings_it.dat", 79317},
    {"Data\\Text\\Italian\\Source\\strings_it.txt", 53744},
    {"Data\\Text\\Polish\\Credits (Polish).txt", 5931},
    {"Data\\Text\\Polish\\strings_pl.dat", 85260},
    {"Data\\Text\\Polish\\Source\\strings_pl.txt", 37849},
    {"Data\\Text\\Spanish\\Credits (Spanish).txt", 5025},
    {"Data\\Text\\Spanish\\strings_es.dat", 74523},
    {"Data\\Text\\Spanish\\Source\\strings_es.txt", 42397},
    {"Data\\Text\\Tutorials\\Tutorial 1 - Basics.txt", 18431},
    {"Data\\Text\\Tutorials\\Tutorial 2 - Trade and Roads.txt", 24903},
    {"Graphics\\Title Screen (640x480).bmp", 921654},
    {"Manuals\\Manual Addendum 1.19.doc", 287232},
    {"Manuals\\Reference Card (print).pdf", 836417},
    {"Manuals\\Scenario Editor - Quick Start.doc", 164864},
    {"Scenarios\\Campaign\\01 Prologue - The Frozen Ford.scn", 194603},
    {"Scenarios\\Campaign\\02 The Salt Road.scn", 249600},
    {"Scenarios\\Campaign\\03 Harrowgate Besieged.scn", 206216},
    {"Scenarios\\Campaign\\04 Ashen Fields.scn", 232301},
    {"Scenarios\\Campaign\\05 Wolves of Kettlemere.scn", 167886},
    {"Scenarios\\Campaign\\06 Bridge at Dunholt.scn", 217726},
    {"Scenarios\\Campaign\\07 The Long Winter.scn", 164316},
    {"Scenarios\\Campaign\\08 Tithe of Iron.scn", 277394},
    {"Scenarios\\Campaign\\09 Greyfen Marshes.scn", 174294},
    {"Scenarios\\Campaign\\10 Oath of the Riverlords.scn", 195509},
    {"Scenarios\\Campaign\\11 Burning Granaries.scn", 205034},
    {"Scenarios\\Campaign\\12 The Pale Tower.scn", 202500},
    {"Scenarios\\Campaign\\13 Siege of Harrowgate (Hard).scn", 196454},
    {"Scenarios\\Campaign\\14 Fall of Orsk.scn", 171348},
    {"Scenarios\\Campaign\\15 Crossing the Varn.scn", 188488},
    {"Scenarios\\Campaign\\16 A Crown of Reeds.scn", 177340},
    {"Scenarios\\Campaign\\17 Emberfall.scn", 195708},
    {"Scenarios\\Campaign\\18 Night March.scn", 223464},
    {"Scenarios\\Campaign\\19 The Last Ferry.scn", 286710},
    {"Scenarios\\Campaign\\20 Winter Quarters.scn", 250608},
    {"Scenarios\\Campaign\\21 Epilogue - Home to Varnhold.scn", 259150},
    {"Scenarios\\Campaign\\bonus_01_ironhill.scn", 170211},
    {"Scenarios\\Campaign\\bonus_02_saltmarsh.scn", 272277},
    {"Scenarios\\Campaign\\bonus_03_redmoor.scn", 161951},
    {"Scenarios\\Campaign\\bonus_04_kettle.scn", 245590},
    {"Scenarios\\Campaign\\bonus_05_greyfen.scn", 183943},
    {"Scenarios\\Campaign\\bonus_06_orsk_pass.scn", 216377},
    {"Scenarios\\Campaign\\bonus_07_duncliff.scn", 248344},
    {"Scenarios\\Campaign\\bonus_08_varnmouth.scn", 157159},
    {"Scenarios\\Campaign\\bonus_09_hollowmere.scn", 182945},
    {"Scenarios\\Campaign\\bonus_10_frostgate.scn", 218942},
    {"Scenarios\\Campaign\\bonus_11_ashvale.scn", 184174},
    {"Scenarios\\Campaign\\bonus_12_stormholt.scn", 205617},
    {"Scenarios\\Campaign\\bonus_13_reedwater.scn", 279146},
    {"Scenarios\\Campaign\\bonus_14_wolfcrag.scn", 216331},
    {"Scenarios\\Campaign\\bonus_15_emberly.scn", 228392},
    {"Scenarios\\Campaign\\bonus_16_highkeep.scn", 158382},
    {"Scenarios\\Campaign\\bonus_17_lowbridge.scn", 193634},
    {"Scenarios\\Campaign\\bonus_18_tarnwick.scn", 263848},
    {"Scenarios\\Campaign\\bonus_19_fenwatch.scn", 237971},
    {"Scenarios\\Community\\Contest Winners\\Round 2\\Ice Age.scn", 236611},
    {"Scenarios\\Community\\Contest Winners\\Round 2\\Red Sky.scn", 227254},
    {"Scenarios\\Skirmish Maps\\Archipelago (6p).scn", 216292},
    {"Scenarios\\Skirmish Maps\\Border Forts.scn", 186935},
    {"Scenarios\\Skirmish Maps\\Broken Hills.scn", 177041},
    {"Scenarios\\Skirmish Maps\\Canyon Run.scn", 277484},
    {"Scenarios\\Skirmish Maps\\Coastal Raid.scn", 204168},
    {"Scenarios\\Skirmish Maps\\Crater Lake.scn", 218900},
    {"Scenarios\\Skirmish Maps\\Desert Oasis.scn", 169737},
    {"Scenarios\\Skirmish Maps\\Dry Basin.scn", 279751},
    {"Scenarios\\Skirmish Maps\\East vs West.scn", 277792},
    {"Scenarios\\Skirmish Maps\\Four Corners (4p).scn", 254333},
    {"Scenarios\\Skirmish Maps\\Frozen Lakes.scn", 201545},
    {"Scenarios\\Skirmish Maps\\Gold Rush.scn", 169117},
    {"Scenarios\\Skirmish Maps\\Highlands.scn", 197136},
    {"Scenarios\\Skirmish Maps\\Inner Sea.scn", 199597},
    {"Scenarios\\Skirmish Maps\\Island Hopping.scn", 212859},
    {"Scenarios\\Skirmish Maps\\Kings Road.scn", 260117},
    {"Scenarios\\Skirmish Maps\\Last Stand.scn", 157545},
    {"Scenarios\\Skirmish Maps\\Long Shore.scn", 206624},
    {"Scenarios\\Skirmish Maps\\Marshland.scn", 285693},
    {"Scenarios\\Skirmish Maps\\Mountain Pass.scn", 217991},
    {"Scenarios\\Skirmish Maps\\Narrow Strait.scn", 230229},
    {"Scenarios\\Skirmish Maps\\Old Ruins.scn", 222991},
    {"Scenarios\\Skirmish Maps\\River  Crossing.scn", 285854},
    {"Scenarios\\Skirmish Maps\\Salt Flats.scn", 196691},
    {"Scenarios\\Skirmish Maps\\Sunken City.scn", 256975},
    {"Scenarios\\Skirmish Maps\\The Great Plain.scn", 246495},
    {"Scenarios\\Skirmish Maps\\Three Kingdoms (3p).scn", 236561},
    {"Scenarios\\Skirmish Maps\\Trade Winds.scn", 160743},
    {"Scenarios\\Skirmish Maps\\Tundra.scn", 185840},
    {"Scenarios\\Skirmish Maps\\Twin Valleys.scn", 226123},
    {"Scenarios\\Skirmish Maps\\Two Rivers.scn", 176450},
    {"Scenarios\\Skirmish Maps\\Volcano.scn", 213463},
    {"Scenarios\\Skirmish Maps\\Wild Woods.scn", 261986},
};

// Must stay a multiple of 8. FillRandom draws 8 bytes at a time and drops what is left of its last
// value, so only chunks of whole values join up to the same bytes as one single fill. With chunks
// of 10 bytes, 6 would be lost at each seam and the contents would depend on the chunk size. A
// file of 1,409,024 bytes takes 21 full chunks and a last one of 32,768.
const std::size_t WRITE_CHUNK_BYTES = 1 << 16;

// FNV-1a of the name seeds the generator, so each file's content depends only on its name.
std::uint64_t SeedFromName(const char* name)
{
    // The standard 64-bit start value of FNV. An empty name would return it unchanged.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* c = name; *c != '\0'; ++c) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would give another seed there than on other machines. The XOR comes before the
        // multiplication, as FNV-1a has it; swapping the two would change each file's contents.
        // For 'a' (0x61) the low byte 0x25 becomes 0x44 before the product, which wraps modulo
        // 2^64.
        hash ^= static_cast<unsigned char>(*c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// SplitMix64: fast, full-period, and defined the same on every platform.
std::uint64_t NextRandom(std::uint64_t* state)
{
    // The state only ever grows by this odd constant, modulo 2^64, so it passes through all 2^64
    // values before it repeats. The mixing below works on the copy in z and is not fed back, so
    // the caller's state is all that carries the sequence from one call to the next.
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    // Each shift-and-XOR and each product with an odd constant can be undone, so two different
    // states never give the same value. Constants, shifts and their order are all part of the
    // sample's contents.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fills exactly count bytes and leaves the state after the last value drawn, so that a next call
// goes on with the sequence. A count of 0 draws nothing.
void FillRandom(std::uint64_t* state, unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += 8) {
        std::uint64_t value = NextRandom(state);
        // Bytes are taken by shifting, lowest first, and not copied from memory, so that the
        // machine's byte order doesn't matter: 0x0102030405060708 is stored as 08 07 06 05 04 03
        // 02 01. The second condition cuts the last value short: 14,733 bytes are 1,841 whole
        // values and 5 bytes of one more, whose upper 3 are dropped.
        for (std::size_t j = 0; j < 8 && i + j < count; ++j)
            bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
    }
}

// Made in memory and written as a new file, every folder on the way reached without following a
// link (WriteNewFileUnder): a partial file is removed again.
bool WriteSampleFile(const std::string& dir, const SampleFile& file, std::string* error)
{
    std::string relative(file.name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Seeded from the name as the table spells it, with backslashes, not from the converted path.
    // Seeding from relative would change the contents of each file that lies in a folder.
    std::uint64_t state = SeedFromName(file.name);
    std::vector<unsigned char> bytes(file.size);
    // One state runs through all the chunks of a file, so a chunk goes on where the one before
    // ended instead of repeating it. The minimum trims the last chunk to what is left.
    for (std::size_t at = 0; at < bytes.size(); at += WRITE_CHUNK_BYTES)
        FillRandom(&state, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, WRITE_CHUNK_BYTES));
    return WriteNewFileUnder(dir, relative, bytes.data(), bytes.size(), error);
}

}  // namespace

// Hands out the one table itself, not a copy, so the reference holds until the program ends. The
// vector is built during static initialization: an initializer of a global in another source file
// may run before that and must not call this.
const std::vector<SampleFile>& SamplePayloadFiles()
{
    return SAMPLE_FILES;
}

// Goes through the table in order and stops at the first file that fails, with the reason
// WriteNewFileUnder was given error to fill in. Files written before that one are not removed
// here. Since each file's bytes come from its own name and size alone, reordering the table or
// adding an entry leaves the contents of the others as they were.
bool WriteSamplePayload(const std::string& dir, std::string* error)
{
    for (const SampleFile& file : SAMPLE_FILES) {
        if (!WriteSampleFile(dir, file, error))
            return false;
    }
    return true;
}
