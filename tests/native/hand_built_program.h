// A built program in miniature for the tests that run upgrade-kit on one: payload records made
// by hand, and a fixture that builds and seals a program of the sample recordings and an image.
#pragma once
#include "carried_checksums.h"
#include "kit_run.h"
#include "pe_test_program.h"
#include "program_seal.h"
#include "scratch_folder.h"
#include "test_files.h"
#include "upgrade_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// One payload record: the name field (260 bytes, zero-filled after what is given), the size, the data.
inline std::string Record(const std::string& field, const std::string& data)
{
    std::string record = field.substr(0, 260);
    record.resize(260, '\0');
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<char>(data.size() >> (8 * i)));
    return record + data;
}

inline const std::string GOOD_IMAGE = Record("Read Me.txt", "readme") + Record("Data\\a.dat", "abc");

// A built program in miniature: the six sample recordings under WAVE, a payload image under
// BINARY 261 and the table of their checksums under CHECKSUM 262, the directory sorted as
// resource compilers sort it.
class HandBuiltProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunKit({"sample-recordings", (root / "recordings").string()}).exitCode, 0);
        for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
            std::uint16_t id = UpgradePlan[i].resourceId;
            waves.push_back({id, {1033}, ReadFile(root / "recordings" / (std::to_string(id) + ".wav"))});
        }
        std::sort(waves.begin(), waves.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        std::filesystem::create_directories(root / "game");
    }

public:
    std::vector<pe_test::TestType> Types(const std::string& image, std::vector<std::uint16_t> languages = {1033})
    {
        return {{"BINARY", 0, {{261, languages, image}}}, {"CHECKSUM", 0, {{262, {1033}, ChecksumTable(image)}}},
                {"WAVE", 0, waves}};
    }
    // What the build stores for image and the recordings.
    std::string ChecksumTable(const std::string& image) const
    {
        std::vector<CarriedChecksum> entries;
        for (const pe_test::TestEntry& wave : waves)
            entries.push_back(ChecksumOf(CarriedKind::Recording, wave.id, Bytes(wave.data),
                                         static_cast<std::uint32_t>(wave.data.size())));
        entries.push_back(ChecksumOf(CarriedKind::Payload, 261, Bytes(image), static_cast<std::uint32_t>(image.size())));
        std::string table(ChecksumTableBytes(entries.size()), '\0');
        WriteChecksumTable(entries.data(), entries.size(), reinterpret_cast<unsigned char*>(&table[0]));
        return table;
    }
    static const unsigned char* Bytes(const std::string& text)
    {
        return reinterpret_cast<const unsigned char*>(text.data());
    }
    std::string Write(const std::vector<pe_test::TestType>& types)
    {
        std::vector<unsigned char> file = pe_test::BuildProgramOfTypes(types);
        // Sealed as the build seals the program after the link.
        WriteProgramSeal(file.data(), file.size());
        std::filesystem::path path = root / "program.exe";
        WriteFile(path, std::string(file.begin(), file.end()));
        return path.string();
    }

    ScratchFolder scratch{"kit-hand-built"};
    std::filesystem::path root = scratch.path();
    std::vector<pe_test::TestEntry> waves;
};
