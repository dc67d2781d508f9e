// Rules over a payload image as a whole: see payload_rules.h.
#include "payload_rules.h"
#include "upgrade_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// One name or folder seen so far, under its case-folded spelling.
struct SeenName {
    // The spelling as first met; a later match under the same key is compared with it to tell a
    // repeat from a difference in case.
    std::string exact;
    bool isFile;
    // Position in the list of the name that first brought this file or folder.
    std::size_t index;
};

// Returns true when text is new or is a folder met before in the same spelling; false, with clash
// filled, when it can't stand beside the earlier entry.
bool NoteName(std::map<std::string, SeenName>* seen, const std::string& text, bool isFile,
              std::size_t index, PayloadNameClash* clash)
{
    auto found = seen->find(FoldPayloadNameCase(text));
    if (found == seen->end()) {
        (*seen)[FoldPayloadNameCase(text)] = {text, isFile, index};
        return true;
    }
    // The first entry is kept and never replaced, so a clash points at the earliest name involved.
    // The parts of a single name differ in length and can't meet each other, which keeps first
    // below second.
    const SeenName& earlier = found->second;
    PayloadClashKind kind = PayloadClashKind::None;
    // A file against a folder is settled before spelling is looked at, since the two clash in any
    // case.
    if (earlier.isFile != isFile)
        kind = PayloadClashKind::FileAndFolder;
    else if (isFile)
        kind = earlier.exact == text ? PayloadClashKind::SameName : PayloadClashKind::CaseOnly;
    else if (earlier.exact != text)
        kind = PayloadClashKind::FolderCase;
    // Still None only for a folder spelt as before, which is simply two files sharing it.
    if (kind == PayloadClashKind::None)
        return true;
    *clash = {kind, earlier.index, index};
    return false;
}

// The part of name (a folder of it, or the whole name) at which it meets other: the first that
// other spells in another case, or else the first that other holds at all.
std::string ClashingPart(const std::string& name, const std::string& other)
{
    std::string lowerOther = FoldPayloadNameCase(other);
    std::string fallback;
    // Tries each folder from the outermost, then the whole name once find returns npos. The break
    // below must come before the step, as npos + 1 would wrap to 0 and start the search again.
    for (std::size_t cut = name.find('\\');; cut = name.find('\\', cut + 1)) {
        std::string part = name.substr(0, cut);
        std::string lower = FoldPayloadNameCase(part);
        // The added backslash makes the match end at a component, so "dat" does not meet
        // "data\a.txt".
        bool meets = lower == lowerOther || lowerOther.rfind(lower + "\\", 0) == 0;
        // For "Data\b.txt" against "data\a.txt" the part "Data" meets but is spelt differently, so
        // it is returned at once.
        if (meets && other.compare(0, part.size(), part) != 0)
            return part;
        if (meets && fallback.empty())
            fallback = part;
        if (cut == std::string::npos)
            break;
    }
    return fallback.empty() ? name : fallback;
}

bool NameFieldIsClean(const char* field)
{
    // Without a NUL the loop would have nothing to look at and the field would pass;
    // CheckPayloadImage calls this only after ReadPayloadRecord has found one.
    std::size_t length = strnlen(field, PAYLOAD_NAME_BYTES);
    for (std::size_t i = length; i < PAYLOAD_NAME_BYTES; ++i) {
        if (field[i] != '\0')
            return false;
    }
    return true;
}

std::string OffsetFault(std::uint64_t offset, const std::string& reason)
{
    return "offset " + std::to_string(offset) + ": " + reason;
}

}  // namespace

bool FindPayloadNameClash(const std::vector<std::string>& names, PayloadNameClash* clash)
{
    std::map<std::string, SeenName> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Notes the folders before the file: "a\b\c.txt" gives the folders "a" and "a\b", then the
        // file itself.
        for (std::size_t cut = name.find('\\'); cut != std::string::npos; cut = name.find('\\', cut + 1)) {
            if (!NoteName(&seen, name.substr(0, cut), false, i, clash))
                return true;
        }
        if (!NoteName(&seen, name, true, i, clash))
            return true;
    }
    return false;
}

std::string DescribePayloadNameClash(const std::vector<std::string>& names,
                                     const PayloadNameClash& clash)
{
    // The clash holds positions only, so names must be the same list, in the same order, that it
    // was found in.
    const std::string& first = names[clash.first];
    const std::string& second = names[clash.second];
    std::string both = first + " and " + second + ": ";
    switch (clash.kind) {
    case PayloadClashKind::None:
        break;
    case PayloadClashKind::SameName:
        return both + "the same name twice; the second file would overwrite the first";
    case PayloadClashKind::CaseOnly:
        return both + "names that differ only in case; on Windows the second file would overwrite "
                      "the first";
    case PayloadClashKind::FileAndFolder:
        // Asked of the second name against the first: "data\a.txt" against "data" gives "data".
        return both + "a file and a folder of one name (" + ClashingPart(second, first) +
               "; Windows ignores case)";
    case PayloadClashKind::FolderCase:
        return both + "one folder spelt in two cases (" + ClashingPart(first, second) + ", " +
               ClashingPart(second, first) + "); Windows makes them one folder";
    }
    return both + "an unknown clash";
}

std::string ShowName(const std::string& name)
{
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    for (char c : name) {
        // Unsigned, so that the shift below gives an index from 0 to 15. Bytes from 0x80 up are
        // shown unchanged, and a line feed becomes \x0a.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string FoldPayloadNameCase(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::string PayloadFolderOf(const std::string& name)
{
    std::size_t cut = name.rfind('\\');
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

std::vector<std::string> FoldersToHoldBeforehand(const std::vector<std::string>& names)
{
    // Folded, because a folder made under one spelling serves a later name in another; needed
    // keeps the spelling of the names.
    std::set<std::string> made;      // case-folded own folders of the files so far
    std::set<std::string> needed;
    for (const std::string& name : names) {
        std::string folder = PayloadFolderOf(name);
        if (folder.empty())
            continue;
        // If "a\b\c.txt" comes first, its parent "a" is not made yet and is needed beforehand. If
        // "a\x.txt" came earlier, "a" is already in made and nothing is needed. The order of names
        // therefore changes the result.
        std::string parent = PayloadFolderOf(folder);
        // A folder that must be there beforehand holds the folders above it as well.
        if (!parent.empty() && made.count(FoldPayloadNameCase(parent)) == 0) {
            for (std::string above = parent; !above.empty(); above = PayloadFolderOf(above))
                needed.insert(above);
        }
        // Only the file's own folder is added, since that is the one the extractor creates; the
        // folders above it are not.
        made.insert(FoldPayloadNameCase(folder));
    }
    return std::vector<std::string>(needed.begin(), needed.end());
}

const char* PlanArchiveNamed(const std::string& name)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        // Both sides are folded, and what is returned is the plan's own spelling, not the one in
        // name.
        if (FoldPayloadNameCase(name) == FoldPayloadNameCase(UpgradePlan[i].archivePath))
            return UpgradePlan[i].archivePath;
    }
    return nullptr;
}

std::string DescribePlanArchiveInPayload(const std::string& name, const char* archive)
{
    return name + ": the sound archive " + archive + ", which the upgrade adds its recordings to before it "
                  "writes the payload; a payload file of that name would overwrite it and lose them";
}

bool CheckPayloadImage(const unsigned char* image, std::uint64_t imageSize,
                       std::vector<PayloadRecord>* records, std::string* fault)
{
    // Records are added as the walk goes, so after a failure the list may hold those read before
    // the fault; only a return of true makes it complete.
    records->clear();
    std::vector<std::string> names;
    std::vector<std::uint64_t> offsets;
    // An empty image passes with no records. Otherwise the walk succeeds only if the last record
    // ends exactly at imageSize, as any shorter remainder fails in ReadPayloadRecord.
    for (std::uint64_t offset = 0; offset < imageSize;) {
        PayloadRecord record;
        PayloadRecordStatus status = ReadPayloadRecord(image, imageSize, offset, &record);
        if (status != PayloadRecordStatus::Ok) {
            *fault = OffsetFault(offset, DescribePayloadRecordStatus(status));
            return false;
        }
        if (!NameFieldIsClean(record.name)) {
            *fault = OffsetFault(offset, "the name field holds bytes after the name's NUL");
            return false;
        }
        // strlen relies on the NUL that ReadPayloadRecord found. A name refused here may hold
        // control characters, so the message passes it through ShowName.
        PayloadNameProblem problem = CheckPayloadName(record.name, std::strlen(record.name));
        if (problem != PayloadNameProblem::None) {
            *fault = OffsetFault(offset, "\"" + ShowName(record.name) + "\": " + DescribePayloadNameProblem(problem));
            return false;
        }
        if (const char* archive = PlanArchiveNamed(record.name)) {
            *fault = OffsetFault(offset, DescribePlanArchiveInPayload(record.name, archive));
            return false;
        }
        // The copied record still points into image for its data, so image must outlive records.
        records->push_back(record);
        names.push_back(record.name);
        // Kept in step with names, so that the positions in a clash also find the two offsets for
        // the message.
        offsets.push_back(offset);
        offset = record.next;
    }
    PayloadNameClash clash;
    // Comes last because it needs the names of the whole image, each already accepted by
    // CheckPayloadName and so without empty components.
    if (FindPayloadNameClash(names, &clash)) {
        *fault = "offsets " + std::to_string(offsets[clash.first]) + " and " +
                 std::to_string(offsets[clash.second]) + ": " + DescribePayloadNameClash(names, clash);
        return false;
    }
    return true;
}
