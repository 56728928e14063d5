#pragma once
// One input of the save folder listing fuzz target, shared with the test
// that replays its corpus: a save folder filled with entries of arbitrary
// names and kinds (saves, damaged files, FIFOs, folders, dangling symbolic
// links and links to a save), then listed with a prefix and each special
// entry read as a save.
//
// Input: the prefix's length (mod 8) and its characters (from a small set
// of name characters), then entries of three bytes and their characters:
// kind (mod 6: save, damaged file, FIFO, folder, dangling link, link to a
// save), form (bit 0: starts with the prefix, bit 1: in upper case, bits
// 2-4: the ending, one of ".SAV", ".sav", ".SAV.tmp", ".txt", none, ".Sav"),
// and the count (mod 6) of characters that follow the prefix, one byte each.
// At most 16 entries.
//
// The listing must hold exactly the saves and links to a save whose names
// fit, its next free number must be the lowest that no file or link takes
// (FIFOs and folders take none), and a read of a FIFO, folder or dangling
// link (with no entry of its name in another case) must end as no file,
// without waiting. Answers false when a contract
// did not hold; a hang, a crash or a sanitizer report is the other failure.
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveFileOperation.h"
#include "engine/save/CSaveListEntry.h"
#include "engine/save/CSaveReader.h"
#include "engine/save/paSaveFileFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace savefolderfuzz {

enum Kind { kSave, kDamaged, kFifo, kFolder, kDanglingLink, kLinkToSave, kKinds };

struct Entry {
    std::string name;
    int kind;
};

inline bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(uint8_t(a[i])) != tolower(uint8_t(b[i])))
            return false;
    return true;
}

inline std::string upper(std::string text)
{
    for (char& c : text)
        c = char(toupper(uint8_t(c)));
    return text;
}

// A version-25 image with an empty payload: what a listing can read.
inline std::vector<uint8_t> saveImage()
{
    std::vector<uint8_t> image(212, 0);
    image[0] = 25;
    const uint32_t crc = paSaveCrc32(image.data(), 0);
    memcpy(&image[4], &crc, 4);
    memcpy(&image[8], "fuzz", 4);
    return image;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

// Waits for the operation's thread; a thread that hangs is libFuzzer's
// time-out (or the corpus test's).
inline int32_t finish(const CSaveReader& reader)
{
    reader.getOperation()->waitForThread();
    return reader.getOperationStatus();
}

inline bool feedInput(const std::string& saves, const uint8_t* data, size_t size)
{
    static const char kNameCharacters[] = "Pp0123456789aZ_-";
    static const char* const kEndings[] = {".SAV", ".sav", ".SAV.tmp", ".txt", "", ".Sav", ".SAV", ".SAV"};
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    std::string prefix;
    for (int n = next() % 8; n > 0; --n)
        prefix += kNameCharacters[next() % 16];

    std::error_code error;
    std::filesystem::remove_all(saves, error);
    std::filesystem::create_directories(saves, error);
    const std::string target = saves + "/../link_target.bin";
    if (!writeBytes(target, saveImage()))
        return false;

    std::vector<Entry> entries;
    while (at < size && entries.size() < 16) {
        const int kind = next() % kKinds;
        const uint8_t form = next();
        std::string name = form & 1 ? (form & 2 ? upper(prefix) : prefix) : "";
        for (int n = next() % 6; n > 0; --n)
            name += kNameCharacters[next() % 16];
        name += kEndings[(form >> 2) & 7];
        if (name.empty())
            continue;
        const std::string path = saves + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0)
            continue; // the name is taken already
        bool made = false;
        switch (kind) {
        case kSave: made = writeBytes(path, saveImage()); break;
        case kDamaged: made = writeBytes(path, std::vector<uint8_t>(name.size() % 40, 0x5a)); break;
        case kFifo: made = mkfifo(path.c_str(), 0600) == 0; break;
        case kFolder: made = mkdir(path.c_str(), 0700) == 0; break;
        case kDanglingLink: made = symlink("missing_target", path.c_str()) == 0; break;
        default: made = symlink(target.c_str(), path.c_str()) == 0; break;
        }
        if (!made)
            return false;
        entries.push_back({name, kind});
    }

    CSaveReader lister(CSaveDescriptor(prefix.c_str(), "fuzz", 25), 0, nullptr);
    if (!lister.generateFileList())
        return false;
    const int32_t status = finish(lister);

    // Names that differ in case alone are two saves of one stem.
    std::multiset<std::string> expected;
    bool candidate = false;
    bool taken[1000] = {};
    for (const Entry& e : entries) {
        if (e.kind == kFifo || e.kind == kFolder || e.name.size() < prefix.size() + 4 ||
            !equalNoCase(e.name.substr(0, prefix.size()), prefix) ||
            !equalNoCase(e.name.substr(e.name.size() - 4), ".SAV"))
            continue;
        candidate = true;
        const std::string stem = e.name.substr(0, e.name.size() - 4);
        const std::string digits = stem.substr(prefix.size());
        if (digits.size() == 3 && isdigit(uint8_t(digits[0])) && isdigit(uint8_t(digits[1])) &&
            isdigit(uint8_t(digits[2])))
            taken[std::stoi(digits)] = true;
        if ((e.kind == kSave || e.kind == kLinkToSave) && paIsValidSaveName(stem.c_str(), false))
            expected.insert(stem);
    }
    if (status != (candidate ? CSaveFileOperation::kDone : CSaveFileOperation::kNoFile))
        return false;
    std::multiset<std::string> listed;
    for (int32_t i = 0; i < lister.getEntryCount(); ++i) {
        CSaveListEntry entry;
        if (!lister.getEntry(i, &entry) || !entry.valid)
            return false;
        listed.insert(entry.fileName.c_str());
    }
    if (listed != expected)
        return false;
    std::string free;
    for (int n = 0; n < 1000 && prefix.size() + 3 <= size_t(kMaxSaveNameLength); ++n) {
        if (!taken[n]) {
            char number[4];
            snprintf(number, sizeof number, "%03d", n);
            free = number;
            break;
        }
    }
    if (free != lister.getNextFreeName())
        return false;

    // What is no file reads as none, and the read's thread ends.
    for (const Entry& e : entries) {
        if (e.kind != kFifo && e.kind != kFolder && e.kind != kDanglingLink)
            continue;
        if (e.name.size() < 4 || e.name.compare(e.name.size() - 4, 4, ".SAV") != 0)
            continue;
        const std::string stem = e.name.substr(0, e.name.size() - 4);
        if (!paIsValidSaveName(stem.c_str(), false))
            continue;
        // A name no file answers to may resolve to another in another case.
        bool twin = false;
        for (const Entry& other : entries)
            twin = twin || (&other != &e && equalNoCase(other.name, e.name));
        if (twin)
            continue;
        CSaveReader reader(CSaveDescriptor(stem.c_str(), "fuzz", 25), 64, nullptr);
        if (!reader.read() || finish(reader) != CSaveFileOperation::kNoFile)
            return false;
    }
    return true;
}

} // namespace savefolderfuzz
