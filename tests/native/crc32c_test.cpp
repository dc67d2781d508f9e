// CRC-32C: the published check values, and the instruction's way and the table's way agreeing on
// every length and alignment around their 4- and 8-byte steps.
#include "crc32c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t Of(const std::string& text)
{
    return Crc32c(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(Crc32cTest, KnownValues)
{
    EXPECT_EQ(Of(""), 0x00000000u);
    EXPECT_EQ(Of("123456789"), 0xE3069283u);
    // RFC 3720 (iSCSI), B.4: 32 bytes of zeros, 32 of 0xFF, 0 .. 31 ascending.
    EXPECT_EQ(Of(std::string(32, '\0')), 0x8A9136AAu);
    EXPECT_EQ(Of(std::string(32, '\xFF')), 0x62A8AB43u);
    std::string ascending;
    for (int i = 0; i < 32; ++i)
        ascending += static_cast<char>(i);
    EXPECT_EQ(Of(ascending), 0x46DD794Eu);
}

TEST(Crc32cTest, TheInstructionAndTheTableAgree)
{
    if (!Crc32cInstructionAvailable())
        GTEST_SKIP() << "this processor has no CRC32 instruction";
    std::vector<unsigned char> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t length = 0; start + length <= bytes.size(); length += length < 40 ? 1 : 37) {
            SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(length));
            EXPECT_EQ(Crc32cByInstruction(bytes.data() + start, length), Crc32cByTable(bytes.data() + start, length));
        }
    }
}

}  // namespace
