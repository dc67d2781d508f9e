// The program's check of itself: see upgrade_integrity.h.
#include "upgrade_integrity.h"
#include "upgrade_plan.h"
#include "program_resource_win32.h"
#include "../integrity/carried_checksums.h"
#include "../integrity/program_seal.h"
#include "../integrity/resource_directory.h"
#include "../res/resource.h"

namespace {

// The file is read through this much memory at a time: reading it whole into fresh memory costs
// far more under Wine, and a read, unlike a mapping, can't fault when the file is cut short. The
// resource section, nearly all of the file, is summed where the loader mapped it.
const DWORD READ_CHUNK_BYTES = 1 << 20;
// Room for any path GetModuleFileNameW gives, in UTF-16 units.
const DWORD MODULE_PATH_UNITS = 32768;

// The module's image as the loader mapped it: a module loaded as an image resource has flag bits
// in its handle's lowest two bits.
const unsigned char* ImageBase(HMODULE module)
{
    return reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(module) & ~static_cast<ULONG_PTR>(3));
}

const IMAGE_NT_HEADERS* ImageHeaders(HMODULE module)
{
    const unsigned char* base = ImageBase(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// The section of the image whose memory holds rva: its start and extent, both RVAs' worth, the
// extent kept within the image.
bool SectionHolding(HMODULE module, ULONG_PTR rva, ULONG_PTR* start, ULONG_PTR* extent)
{
    const IMAGE_NT_HEADERS* nt = ImageHeaders(module);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        ULONG_PTR first = section->VirtualAddress;
        ULONG_PTR bytes = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
        if (first >= nt->OptionalHeader.SizeOfImage || rva < first || rva - first >= bytes)
            continue;
        *start = first;
        *extent = bytes < nt->OptionalHeader.SizeOfImage - first ? bytes : nt->OptionalHeader.SizeOfImage - first;
        return true;
    }
    return false;
}

// Whether data[0 .. size) lies inside one section of the image, so that reading it can't fault:
// a resource whose address or size a damaged directory puts elsewhere is damage.
bool InsideImage(HMODULE module, const unsigned char* data, DWORD size)
{
    const unsigned char* base = ImageBase(module);
    ULONG_PTR start, extent;
    if (data < base || !SectionHolding(module, static_cast<ULONG_PTR>(data - base), &start, &extent))
        return false;
    ULONG_PTR into = static_cast<ULONG_PTR>(data - base) - start;
    return into <= extent && size <= extent - into;
}

// The resource directory walked where the loader mapped it, before the loader is asked for any
// resource: a lookup in a tree whose offsets all stay inside its section can't fault.
bool ResourceDirectorySound(HMODULE module)
{
    const IMAGE_NT_HEADERS* nt = ImageHeaders(module);
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE)
        return false;
    ULONG_PTR rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    ULONG_PTR start, extent;
    if (!SectionHolding(module, rva, &start, &extent))
        return false;
    return CheckResourceDirectory(ImageBase(module) + start, static_cast<std::uint32_t>(extent),
                                  static_cast<std::uint32_t>(start),
                                  static_cast<std::uint32_t>(rva)) == ResourceDirectoryState::Sound;
}

// The resource's bytes where they lie, or null when the module lacks it or they lie outside the
// image.
const unsigned char* FindCarried(HMODULE module, unsigned id, const char* typeName, DWORD* size)
{
    *size = 0;
    DWORD bytes;
    const unsigned char* data = FindProgramResource(module, id, typeName, &bytes);
    if (data == NULL || !InsideImage(module, data, bytes))
        return NULL;
    *size = bytes;
    return data;
}

// The resource against its entry in the table: found and of the stored size. Its bytes are the
// file's, which the seal covers: a second checksum of them would find nothing more.
bool IsCarried(HMODULE module, const unsigned char* table, DWORD tableBytes, CarriedKind kind, unsigned id,
               const char* typeName)
{
    DWORD size;
    const unsigned char* data = FindCarried(module, id, typeName, &size);
    return CheckCarriedSize(table, tableBytes, kind, static_cast<std::uint16_t>(id), data, size) ==
           CarriedState::Intact;
}

bool ResourcesCarried(HMODULE module)
{
    DWORD tableBytes;
    const unsigned char* table = FindCarried(module, IDR_CHECKSUMS, CHECKSUM_TYPE_NAME, &tableBytes);
    if (table == NULL)
        return false;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (!IsCarried(module, table, tableBytes, CarriedKind::Recording, UpgradePlan[i].resourceId,
                       SOUND_RESOURCE_TYPE))
            return false;
    }
    return IsCarried(module, table, tableBytes, CarriedKind::Payload, IDR_PAYLOAD, PAYLOAD_TYPE_NAME);
}

bool ReadChunk(HANDLE file, unsigned char* buffer, DWORD wanted)
{
    DWORD got = 0;
    return ReadFile(file, buffer, wanted, &got, NULL) && got == wanted;
}

// Reads the file on from where it stands into the sum, up to the file offset end.
bool SumFileUpTo(HANDLE file, unsigned char* buffer, std::uint64_t end, SealSum* sum)
{
    while (sum->offset < end) {
        std::uint64_t left = end - sum->offset;
        DWORD part = left < READ_CHUNK_BYTES ? static_cast<DWORD>(left) : READ_CHUNK_BYTES;
        if (!ReadChunk(file, buffer, part))
            return false;
        AddToSealSum(sum, buffer, part);
    }
    return true;
}

// The resource section's file data where the loader mapped it: the bytes of the file at
// [fileStart, fileStart + bytes), which the loader copied unchanged into the image. (GNU ld marks
// .rsrc writable, but nothing writes it: not the loader, which relocates no resource, nor the
// runtime or the program before this check; a byte changed there would show as damage, never hide
// it.) The program sums them there rather than reading the 22 MB again. False when the section is
// not laid out so (its data not at a sector, or more than its memory holds), and the whole file is
// read instead.
struct MappedRange {
    std::uint64_t fileStart;
    std::uint64_t bytes;
    const unsigned char* data;
};

bool FindMappedResources(HMODULE module, const unsigned char* head, DWORD headBytes, std::uint64_t sealedLength,
                         MappedRange* range)
{
    const DWORD SECTOR_BYTES = 512, PAGE_BYTES = 4096;
    SealSection section;
    if (!FindResourceSection(head, headBytes, &section) || section.rawSize == 0 ||
        section.rawPointer % SECTOR_BYTES != 0 || section.rawPointer < headBytes ||
        static_cast<std::uint64_t>(section.rawPointer) + section.rawSize > sealedLength)
        return false;
    std::uint64_t memory = (static_cast<std::uint64_t>(section.virtualSize) + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    const unsigned char* base = ImageBase(module);
    const IMAGE_NT_HEADERS* nt = ImageHeaders(module);
    if (section.rawSize > memory ||
        static_cast<std::uint64_t>(section.virtualAddress) + section.rawSize > nt->OptionalHeader.SizeOfImage)
        return false;
    *range = MappedRange{section.rawPointer, section.rawSize, base + section.virtualAddress};
    return true;
}

// The file's bytes summed as its seal says, read in order through buffer, the resource section's
// taken from the image where the loader put them; a file that is shorter than it said, or can't
// be read, is damaged.
bool FileMatchesSeal(HMODULE module, HANDLE file, unsigned char* buffer)
{
    LARGE_INTEGER fileBytes;
    if (!GetFileSizeEx(file, &fileBytes) || fileBytes.QuadPart < 0)
        return false;
    std::uint64_t total = static_cast<std::uint64_t>(fileBytes.QuadPart);
    DWORD head = total < SEAL_HEAD_BYTES ? static_cast<DWORD>(total) : static_cast<DWORD>(SEAL_HEAD_BYTES);
    SealLayout layout;
    if (!ReadChunk(file, buffer, head) || !ReadSealLayout(buffer, head, &layout) ||
        CheckSealLength(layout, total) != SealState::Intact)
        return false;
    SealSum sum = StartSealSum(layout, layout.sealedLength);
    MappedRange mapped;
    bool fromImage = FindMappedResources(module, buffer, head, layout.sealedLength, &mapped);
    AddToSealSum(&sum, buffer, head);
    if (fromImage) {
        LARGE_INTEGER after;
        after.QuadPart = static_cast<LONGLONG>(mapped.fileStart + mapped.bytes);
        if (!SumFileUpTo(file, buffer, mapped.fileStart, &sum))
            return false;
        AddToSealSum(&sum, mapped.data, static_cast<std::size_t>(mapped.bytes));
        if (!SetFilePointerEx(file, after, NULL, FILE_BEGIN))
            return false;
    }
    return SumFileUpTo(file, buffer, layout.sealedLength, &sum) && sum.crc == layout.storedCrc;
}

bool ProgramFileIntact(HMODULE module, HANDLE file, unsigned char* buffer)
{
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool intact = FileMatchesSeal(module, file, buffer);
    CloseHandle(file);
    return intact;
}

// The module's own file, by its UTF-16 name: the ANSI name of a folder outside the code page
// would name no file.
HANDLE OpenModuleFile(HMODULE module, unsigned char* buffer)
{
    wchar_t* path = reinterpret_cast<wchar_t*>(buffer);
    DWORD units = GetModuleFileNameW(module, path, MODULE_PATH_UNITS);
    if (units == 0 || units >= MODULE_PATH_UNITS)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

HANDLE OpenNamedFile(const char* fileName)
{
    return CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

bool CheckModule(HMODULE module, const char* fileName)
{
    if (module == NULL)
        module = GetModuleHandleA(NULL);
    static_assert(READ_CHUNK_BYTES >= MODULE_PATH_UNITS * sizeof(wchar_t), "the path is built in the buffer");
    unsigned char* buffer =
        static_cast<unsigned char*>(VirtualAlloc(NULL, READ_CHUNK_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (buffer == NULL)
        return false;
    HANDLE file = fileName != NULL ? OpenNamedFile(fileName) : OpenModuleFile(module, buffer);
    bool intact = ProgramFileIntact(module, file, buffer);
    VirtualFree(buffer, 0, MEM_RELEASE);
    // The file first, read by the program itself; only a file as the build sealed it, with a
    // directory whose every offset stays inside its section, is then looked up through the loader.
    return intact && ResourceDirectorySound(module) && ResourcesCarried(module);
}

}  // namespace

bool CarriedResourcesIntact(HMODULE module)
{
    return CheckModule(module, NULL);
}

bool CarriedResourcesIntactInFile(HMODULE module, const char* fileName)
{
    return CheckModule(module, fileName);
}
