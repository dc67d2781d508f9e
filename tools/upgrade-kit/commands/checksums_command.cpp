// upgrade-kit checksums and seal: the table of checksums that the build embeds beside the payload
// image and the recordings, and the checksum of the whole linked program that it writes into the
// program afterwards, for the program to check itself against at start-up.
#include "carried_checksums.h"
#include "commands.h"
#include "folder_walk_posix.h"
#include "kit_files.h"
#include "payload_rules.h"
#include "program_file.h"
#include "program_seal.h"
#include "upgrade_plan.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char CHECKSUMS_HELP[] =
    "usage: upgrade-kit checksums IMAGE RECORDINGS_DIR OUT\n"
    "Writes to OUT the table of checksums (CRC-32C and size) of the payload image IMAGE and of the\n"
    "six recordings in RECORDINGS_DIR (228.wav ... 250.wav), as the build embeds it beside them.\n"
    "The files are taken as they are: the build checks them before.\n";

const char SEAL_HELP[] =
    "usage: upgrade-kit seal EXE\n"
    "Writes into the linked program EXE, in place, the checksum of its whole file (CRC-32C and\n"
    "length, in the DOS header's reserved words), which the program checks at start-up: every\n"
    "byte but the seal itself and what signing changes (the header's CheckSum, the certificate\n"
    "table's directory entry and the signature appended after the image). EXE must carry what\n"
    "the build embeds, intact by its table of checksums, and be unsigned (sign after sealing).\n"
    "Sealing a sealed program again changes nothing.\n";

// The program as the build linked it: every carried part there and intact by the table, and no
// signature yet, which the seal could not cover.
bool CheckSealable(const char* path, const ProgramContents& program, std::string* error)
{
    // The records are only the out-parameter the payload check asks for; sealing needs its
    // verdict, not the list.
    std::vector<PayloadRecord> records;
    // The two calls answer in opposite senses: FindResourceDamage and FindCarriedDamage return
    // true when something is wrong, CheckProgramPayload when all is well. The first check to fail
    // ends the function, so error holds that check's message.
    if (FindResourceDamage(path, program, error) || !CheckProgramPayload(path, program, &records, error))
        return false;
    if (FindCarriedDamage(path, program, error))
        return false;
    if (SignatureBytes(program) != 0) {
        *error = std::string(path) + ": signed already; seal it before signing";
        return false;
    }
    return true;
}

// The seal's bytes go into the file where they stand, through a descriptor that is the same
// regular file of the same length as the one read.
bool WriteSealInPlace(const char* path, const unsigned char* seal, std::uint64_t length, std::string* error)
{
    // The status filled by the open describes the very file behind fd, so the length compared
    // below can't belong to another file that has since taken the path.
    struct stat status;
    bool link = false;
    int fd = OpenRegularFileAt(AT_FDCWD, path, O_WRONLY, LinkAtName::Refused, &status, &link);
    bool same = fd >= 0 && static_cast<std::uint64_t>(status.st_size) == length;
    // A wrong length stops the chain before pwrite, so nothing is written to a file that changed.
    // A short write counts as a failure, and fsync makes a late disk error show up here, not after
    // success was reported.
    bool written = same && pwrite(fd, seal, SEAL_BYTES, SEAL_OFFSET) == static_cast<ssize_t>(SEAL_BYTES) &&
                   fsync(fd) == 0;
    // Saved before close, which may set errno itself.
    int reason = errno;
    if (fd >= 0)
        close(fd);
    // A file that opened but has another length has no system reason to show, so it gets its own
    // wording; the other failures are told through errno.
    if (!written)
        *error = ShowName(path) + ": " + (same || fd < 0 ? std::strerror(reason) : "changed while it was sealed");
    return written;
}

// Appends one entry for the file at path; on failure entries stays as it was and error is set.
bool AddChecksum(const std::string& path, CarriedKind kind, unsigned id, std::vector<CarriedChecksum>* entries,
                 std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    // The table entry takes a 32-bit size. Without this test the cast below would wrap: a file of
    // 4294967296 bytes would be recorded as 0.
    if (bytes.size() > UINT32_MAX) {
        *error = path + ": larger than a resource can be";
        return false;
    }
    entries->push_back(ChecksumOf(kind, static_cast<std::uint16_t>(id), bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size())));
    return true;
}

}  // namespace

int RunSeal(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(SEAL_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 2)
        return FailUsage("seal", "expected EXE");
    ProgramContents program;
    std::string error;
    if (!LoadProgram(argv[1], &program, &error) || !CheckSealable(argv[1], program, &error))
        return FailCommand("seal", error);
    // The seal is worked out on a copy in memory, and only its SEAL_BYTES bytes at SEAL_OFFSET
    // then go to disk, so the rest of the program file is never rewritten.
    std::vector<unsigned char> sealed(program.file.data(), program.file.data() + program.file.size());
    if (!WriteProgramSeal(sealed.data(), sealed.size()))
        return FailCommand("seal", ShowName(argv[1]) + ": its headers have no room for the seal");
    // The copy's size is the length the file had when it was loaded, which WriteSealInPlace
    // compares with the file it opens.
    if (!WriteSealInPlace(argv[1], sealed.data() + SEAL_OFFSET, sealed.size(), &error))
        return FailCommand("seal", error);
    return EXIT_DONE;
}

int RunChecksums(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(CHECKSUMS_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 4)
        return FailUsage("checksums", "expected IMAGE RECORDINGS_DIR OUT");

    // Entries stand in the order they are added: the recordings in plan order, the payload last.
    std::vector<CarriedChecksum> entries;
    std::string error;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        unsigned id = UpgradePlan[i].resourceId;
        if (!AddChecksum(std::string(argv[2]) + "/" + std::to_string(id) + ".wav", CarriedKind::Recording, id,
                         &entries, &error))
            return FailCommand("checksums", error);
    }
    if (!AddChecksum(argv[1], CarriedKind::Payload, PAYLOAD_RESOURCE_ID, &entries, &error))
        return FailCommand("checksums", error);

    std::vector<unsigned char> table(ChecksumTableBytes(entries.size()));
    WriteChecksumTable(entries.data(), entries.size(), table.data());
    // OUT is written only after every input was read, so a missing recording leaves an earlier
    // table as it was.
    if (!WriteWholeFile(argv[3], table.data(), table.size(), &error))
        return FailCommand("checksums", error);
    return EXIT_DONE;
}
