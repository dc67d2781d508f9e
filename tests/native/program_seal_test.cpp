// The checksum of the whole program file: sealed after the link, found broken by any changed byte
// but the seal's own and what signing writes, and summed alike whole or piece by piece.
#include "crc32c.h"
#include "pe_test_program.h"
#include "program_seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

const std::size_t CHECKSUM_FIELD = 0x58 + 64;          // the optional header's CheckSum
const std::size_t SECURITY_ENTRY = 0x58 + 96 + 4 * 8;  // the fifth data directory

std::vector<unsigned char> SealedProgram()
{
    pe_test::Layout layout;
    std::vector<unsigned char> file =
        pe_test::BuildProgram({{"BINARY", 0, 261, 1033, std::string(3000, 'p')}}, &layout);
    EXPECT_TRUE(WriteProgramSeal(file.data(), file.size()));
    return file;
}

// What signing does: the header's checksum and the security entry change, and the signature (8-byte
// aligned) is appended after the image.
void Sign(std::vector<unsigned char>* file, std::size_t padding)
{
    std::size_t at = file->size() + padding;
    file->resize(at, 0);
    file->insert(file->end(), 100, 0x5A);
    pe_test::Put32(*file, CHECKSUM_FIELD, 0x12345678);
    pe_test::Put32(*file, SECURITY_ENTRY, static_cast<std::uint32_t>(at));
    pe_test::Put32(*file, SECURITY_ENTRY + 4, 100);
}

TEST(ProgramSealTest, AnyChangedByteButTheSealAndWhatSigningWritesIsFound)
{
    std::vector<unsigned char> sealed = SealedProgram();
    ASSERT_EQ(CheckProgramSeal(sealed.data(), sealed.size()), SealState::Intact);
    std::vector<unsigned char> again = sealed;
    ASSERT_TRUE(WriteProgramSeal(again.data(), again.size()));
    EXPECT_EQ(again, sealed) << "sealing twice changes nothing";

    for (std::size_t at = 0; at < sealed.size(); ++at) {
        std::vector<unsigned char> changed = sealed;
        changed[at] ^= 0x01;
        SealState expected = SealState::ChecksumDiffers;
        if (at >= SEAL_OFFSET && at < SEAL_OFFSET + 4)
            expected = SealState::Unsealed;
        else if (at >= SEAL_OFFSET + 4 && at < SEAL_OFFSET + 8)
            expected = SealState::LengthDiffers;
        else if ((at >= CHECKSUM_FIELD && at < CHECKSUM_FIELD + 4) || (at >= SECURITY_ENTRY && at < SECURITY_ENTRY + 4))
            expected = SealState::Intact;
        // A signature's length where the file holds none: the signature is missing, cut off.
        else if (at >= SECURITY_ENTRY + 4 && at < SECURITY_ENTRY + 8)
            expected = SealState::LengthDiffers;
        SealState state = CheckProgramSeal(changed.data(), changed.size());
        // A change that leaves no PE headers leaves no seal to read either: damage all the same.
        if (expected == SealState::ChecksumDiffers && state == SealState::Unsealed)
            continue;
        EXPECT_EQ(state, expected) << "byte " << at;
    }
}

TEST(ProgramSealTest, ASignedProgramStaysIntactAndNothingElseMayFollowTheImage)
{
    for (std::size_t padding : {0u, 4u, 7u}) {
        std::vector<unsigned char> file = SealedProgram();
        Sign(&file, padding);
        EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::Intact) << padding;
        EXPECT_FALSE(WriteProgramSeal(file.data(), file.size())) << "a signed program is not sealed";
    }
    std::vector<unsigned char> file = SealedProgram();
    Sign(&file, 8);
    EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::LengthDiffers) << "padding past 8 bytes";
    file = SealedProgram();
    Sign(&file, 0);
    file.push_back(0);
    EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::LengthDiffers) << "a byte after the signature";
    for (std::size_t padding : {0u, 4u}) {
        file = SealedProgram();
        std::size_t sealed = file.size();
        Sign(&file, padding);
        file.resize(sealed + padding);
        EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::LengthDiffers)
            << "cut where the signature starts, after " << padding << " bytes of padding";
    }

    file = SealedProgram();
    file.push_back(0);
    EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::LengthDiffers) << "a byte after the image";
    file = SealedProgram();
    file.pop_back();
    EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::LengthDiffers) << "cut short";
    pe_test::Layout layout;
    file = pe_test::BuildProgram({{"BINARY", 0, 261, 1033, "p"}}, &layout);
    EXPECT_EQ(CheckProgramSeal(file.data(), file.size()), SealState::Unsealed);
    EXPECT_EQ(CheckProgramSeal(file.data(), 0x30), SealState::Unsealed) << "headers cut off";
}

// The program reads its file in chunks: any cut gives the same sum.
TEST(ProgramSealTest, TheSumPieceByPieceIsTheSumOfTheWhole)
{
    std::vector<unsigned char> file = SealedProgram();
    SealLayout layout;
    ASSERT_TRUE(ReadSealLayout(file.data(), file.size(), &layout));
    for (std::size_t piece : {1u, 3u, 13u, 512u, 4096u}) {
        SealSum sum = StartSealSum(layout, layout.sealedLength);
        for (std::size_t at = 0; at < file.size(); at += piece)
            AddToSealSum(&sum, file.data() + at, std::min(piece, file.size() - at));
        EXPECT_EQ(sum.crc, layout.storedCrc) << piece;
    }
    EXPECT_EQ(Crc32cExtend(Crc32c(reinterpret_cast<const unsigned char*>("1234"), 4),
                           reinterpret_cast<const unsigned char*>("56789"), 5),
              0xE3069283u);
}

// The program sums the resource section where the loader mapped it: the headers say where.
TEST(ProgramSealTest, FindsTheSectionThatHoldsTheResourceDirectory)
{
    std::vector<unsigned char> file = SealedProgram();
    SealSection section;
    ASSERT_TRUE(FindResourceSection(file.data(), file.size(), &section));
    EXPECT_EQ(section.rawPointer, pe_test::RSRC_FILE_OFFSET);
    EXPECT_EQ(section.virtualAddress, pe_test::RSRC_RVA);
    EXPECT_FALSE(FindResourceSection(file.data(), 0x100, &section)) << "the section table cut off";
    pe_test::Put32(file, pe_test::RESOURCE_DATA_DIRECTORY, 0x9000);
    EXPECT_FALSE(FindResourceSection(file.data(), file.size(), &section)) << "a directory in no section";
}

}  // namespace
