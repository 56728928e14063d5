/*
 * Builds two-part texture assets in memory, moves them to and from disk, and checks and lists what
 * they hold. readFolder turns image files into entries, textureAsset or packAsset turns entries
 * into Parts, and writeParts stores the two parts as separate files; readParts and dump go the
 * other way. Both asset kinds share the record made by headerRecord and checked by recordText. A
 * pack table points at its records by offsets into the header part and at its images by offsets
 * into the body part, so the two parts must stay together.
 */
#include "tools/texpack/texpack.h"

#include "platform/gfx/fx/image_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace texpack {

namespace {

// Stores v lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00. A vector
// that ends before at + 4 is grown with zeros, so a wrong offset lengthens the data instead of
// failing.
void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// The inverse of putU32. It reads single bytes, so p needs no alignment, but the caller must have
// checked that four bytes are there.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool readFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the test brings out errors still held in the buffer. A failed open also ends
    // up here as false, since writing to a failed stream does nothing.
    return bool(out.flush());
}

const char* fileFormatName(plat::gfx::fx::ImageFileFormat format)
{
    switch (format) {
    case plat::gfx::fx::ImageFileFormat::Dds: return "DDS";
    case plat::gfx::fx::ImageFileFormat::Png: return "PNG";
    case plat::gfx::fx::ImageFileFormat::Tga: return "TGA";
    case plat::gfx::fx::ImageFileFormat::Bmp: return "BMP";
    }
    return "?";
}

// The record at `at`, checked as the engine checks it.
bool recordText(const std::vector<uint8_t>& header, uint32_t at, uint32_t* imageBytes, std::string* name)
{
    // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round and
    // pass. 20 is the size of the fixed fields before the name.
    if (uint64_t(at) + 20 > header.size() || memcmp(header.data() + at, kRecordMagic, 4) != 0)
        return false;
    const uint32_t nameOffset = u32(header.data() + at + 12);
    // The name offset counts from the start of the record, not of the header. Using >= leaves at
    // least one byte for the search below.
    if (uint64_t(at) + nameOffset >= header.size())
        return false;
    const uint8_t* text = header.data() + at + nameOffset;
    // The search stops at the end of the header, so a name without its NUL is refused rather than
    // read past the buffer.
    const void* end = memchr(text, 0, header.size() - at - nameOffset);
    if (!end)
        return false;
    name->assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(end) - text);
    *imageBytes = u32(header.data() + at + 16);
    return true;
}

std::string describe(const uint8_t* image, uint64_t bytes)
{
    plat::gfx::fx::ImageInfo info{};
    if (bytes > UINT32_MAX || plat::gfx::fx::imageInfo(image, uint32_t(bytes), &info) != plat::gfx::Result::Ok)
        return "not an image";
    char line[96];
    snprintf(line, sizeof line, "%s %ux%ux%u, %u levels", fileFormatName(info.fileFormat), info.width, info.height,
             info.depth, info.mipLevels);
    return line;
}

} // namespace

std::vector<uint8_t> headerRecord(const std::string& name, uint32_t imageBytes)
{
    // The zero fill also supplies bytes 8 to 11, which nothing below sets.
    std::vector<uint8_t> out(20, 0);
    memcpy(out.data(), kRecordMagic, 4);
    putU32(out, 4, kRecordVersion);
    putU32(out, 12, 20);
    putU32(out, 16, imageBytes);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

Parts textureAsset(const Entry& entry)
{
    return Parts{headerRecord(entry.name, uint32_t(entry.image.size())), entry.image};
}

bool packAsset(const std::vector<Entry>& entries, Parts* out, std::string* error)
{
    if (entries.size() > kMaxEntries) {
        *error = "more than " + std::to_string(kMaxEntries) + " textures";
        return false;
    }
    // Built aside and moved out at the end, so a failure leaves *out as it was.
    Parts parts;
    // The whole table is reserved first, so each record's offset is simply the header's size when
    // it is appended. With two entries the table takes 40 bytes; a first record named "ab" starts
    // at 40 and takes 23, so the second starts at 63.
    parts.header.resize(8 + 16 * entries.size(), 0);
    memcpy(parts.header.data(), kPackMagic, 4);
    putU32(parts.header, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<uint8_t> record = headerRecord(entries[i].name, uint32_t(entries[i].image.size()));
        const uint64_t headerOffset = parts.header.size();
        parts.header.insert(parts.header.end(), record.begin(), record.end());
        // Pads before each image, not after the last: a 20-byte image at 0 puts the next one at
        // 32.
        while (parts.body.size() % 16)
            parts.body.push_back(0);
        const uint64_t imageOffset = parts.body.size();
        parts.body.insert(parts.body.end(), entries[i].image.begin(), entries[i].image.end());
        // Must come before the offsets are narrowed to 32 bits below. The body contains the image,
        // so this bounds the image's size too.
        if (parts.header.size() > UINT32_MAX || parts.body.size() > UINT32_MAX) {
            *error = "the pack passes 4 GB";
            return false;
        }
        // Bytes 4 to 7 of each 16-byte entry stay zero. dump reads the other three fields at 0, 8
        // and 12, so both must change together.
        putU32(parts.header, 8 + 16 * i, uint32_t(headerOffset));
        putU32(parts.header, 16 + 16 * i, uint32_t(imageOffset));
        putU32(parts.header, 20 + 16 * i, uint32_t(entries[i].image.size()));
    }
    *out = std::move(parts);
    return true;
}

bool readFolder(const std::string& folder, const std::string& prefix, std::vector<Entry>* entries,
                std::string* error)
{
    std::error_code code;
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder, code)) {
        const std::string ext = item.path().extension().string();
        // The match is case-sensitive: "a.PNG" is passed over without an error.
        if (item.is_regular_file() && (ext == ".png" || ext == ".dds"))
            files.push_back(item.path());
    }
    if (code) {
        *error = folder + ": " + code.message();
        return false;
    }
    // Directory order is unspecified; sorting keeps the pack's entry order repeatable.
    std::sort(files.begin(), files.end());
    entries->clear();
    for (const auto& file : files) {
        Entry entry;
        entry.name = prefix + file.stem().string();
        plat::gfx::fx::ImageInfo info{};
        if (!readFile(file.string(), &entry.image) || entry.image.size() > UINT32_MAX ||
            plat::gfx::fx::imageInfo(entry.image.data(), uint32_t(entry.image.size()), &info) != plat::gfx::Result::Ok) {
            *error = file.string() + ": not a PNG or DDS image the engine reads";
            return false;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

bool writeParts(const std::string& path, const Parts& parts, std::string* error)
{
    if (!writeFile(path, parts.header) || !writeFile(path + ".partb", parts.body)) {
        *error = path + ": cannot write";
        return false;
    }
    return true;
}

bool readParts(const std::string& path, Parts* parts, std::string* error)
{
    if (!readFile(path, &parts->header)) {
        *error = path + ": cannot read";
        return false;
    }
    parts->body.clear();
    // The result is ignored on purpose, and the body was cleared above, so an absent file reads as
    // an empty body.
    readFile(path + ".partb", &parts->body); // an empty pack has no body
    return true;
}

bool dump(const Parts& parts, std::string* text, std::string* error)
{
    const std::vector<uint8_t>& h = parts.header;
    char line[160];
    text->clear();
    if (h.size() >= 4 && memcmp(h.data(), kRecordMagic, 4) == 0) {
        uint32_t imageBytes = 0;
        std::string name;
        if (!recordText(h, 0, &imageBytes, &name)) {
            *error = "a broken header record";
            return false;
        }
        snprintf(line, sizeof line, "texture \"%s\": %u image bytes, ", name.c_str(), imageBytes);
        *text = line + describe(parts.body.data(), std::min<uint64_t>(imageBytes, parts.body.size())) + "\n";
        return true;
    }
    // packAsset makes exactly 8 bytes for no entries. Past this test the magic and the count are
    // both there to read.
    if (h.size() <= 8) {
        *text = "empty pack\n";
        return true;
    }
    if (memcmp(h.data(), kPackMagic, 4) != 0) {
        *error = "neither a pack table nor a header record";
        return false;
    }
    const uint32_t count = u32(h.data() + 4);
    // Bounds every table read in the loop: 540 entries need a header of at least 8648 bytes.
    if (count > kMaxEntries || 8 + 16 * uint64_t(count) > h.size()) {
        *error = "the entry count does not fit the table";
        return false;
    }
    snprintf(line, sizeof line, "pack: %u textures, %zu body bytes\n", count, parts.body.size());
    *text = line;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = h.data() + 8 + 16 * i;
        const uint32_t image = u32(entry + 8), capacity = u32(entry + 12);
        uint32_t imageBytes = 0;
        std::string name;
        // On a broken entry, *text keeps the lines listed before it.
        if (!recordText(h, u32(entry), &imageBytes, &name) || uint64_t(image) + capacity > parts.body.size()) {
            *error = "entry " + std::to_string(i) + " is broken";
            return false;
        }
        // Only the capacity was checked against the body, so the record's own byte count is cut to
        // it before the image is read.
        snprintf(line, sizeof line, "%3u \"%s\" at %u, capacity %u, ", i, name.c_str(), image, capacity);
        *text += line + describe(parts.body.data() + image, std::min(imageBytes, capacity)) + "\n";
    }
    return true;
}

} // namespace texpack
