/*
 * Turns blobs of two parts each into package volumes or single loose files, and gathers such blobs
 * from a folder tree. Each part goes through one encoder, which keeps it raw or cuts it into
 * chunks that are LZMA or raw one by one, and reports the stored bytes to the layout code, which
 * records offset, stored size and unpacked size. A package is built wholly in memory, because its
 * header and index sit at the front of volume 0 but are known only after the last part is placed.
 * Failures return false with a text for the caller.
 */
#include "tools/blobpack/blobpack.h"

#include "engine/asset/blob/paBlobFormat.h"
#include "engine/core/text/paHash.h"
#include "platform/fs/file.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace blobpack {

namespace {

// The most data a chunk may hold so that, even stored raw behind its prefix, it still fits one
// staging buffer.
constexpr uint32_t kMaxChunkData = kBlobStagingSize - kBlobChunkPrefix;

// Appends the value in the machine's own byte order; memcpy is used because the end of the vector
// need not be aligned for a 32-bit write.
void putU32(std::vector<uint8_t>* out, uint32_t v)
{
    const size_t at = out->size();
    out->resize(at + 4);
    memcpy(out->data() + at, &v, 4);
}

// Returns false so that a caller can set the text and leave in one statement; a null error drops
// the text.
bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has no parent to create. An error from creating folders is not reported
    // here, since the write below then fails and gives the reason.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (!plat::writeWholeFile(path.c_str(), bytes.data(), bytes.size()))
        return fail(error, "cannot write " + path + ": " + plat::lastFileErrorText());
    return true;
}

} // namespace

// Produces five property bytes followed by a raw LZMA1 stream. Neither holds the unpacked size, so
// the reader has to get it elsewhere: encodePart puts it in the chunk prefix.
bool encodeLzma(const uint8_t* data, size_t size, const Options& options, std::vector<uint8_t>* out)
{
    lzma_options_lzma lzma;
    if (lzma_lzma_preset(&lzma, 6))
        return false;
    lzma.lc = options.lc;
    lzma.lp = options.lp;
    lzma.pb = options.pb;
    lzma.dict_size = options.dictionarySize;
    lzma.ext_flags = 0; // the size is known to the reader: no end marker
    lzma_set_ext_size(lzma, uint64_t(size));
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};

    // The properties header as the LZMA SDK writes it.
    out->clear();
    // One byte packs the three parameters: lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 + 3 = 93.
    out->push_back(uint8_t((options.pb * 5 + options.lp) * 9 + options.lc));
    putU32(out, options.dictionarySize);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return false;
    // The encoder is called just once, so the buffer needs room for data that grows when packed:
    // 1000 bytes of input get 2524 bytes of room.
    const size_t bound = size + size / 2 + 1024;
    out->resize(5 + bound);
    stream.next_in = data;
    stream.avail_in = size;
    stream.next_out = out->data() + 5;
    stream.avail_out = bound;
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const size_t produced = size_t(stream.total_out);
    lzma_end(&stream);
    // With all input given and LZMA_FINISH set, anything but the end of the stream means it is
    // incomplete, for example because the room ran out.
    if (ret != LZMA_STREAM_END)
        return false;
    out->resize(5 + produced);
    return true;
}

// Raw mode stores the bytes as they are; the other modes write a chunk table. Packed tries LZMA on
// each chunk, Alternate on the even-numbered ones only, so that its output mixes both kinds.
bool encodePart(const std::vector<uint8_t>& data, PartMode mode, const Options& options,
                std::vector<uint8_t>* stored, std::string* error)
{
    if (options.chunkSize == 0 || options.chunkSize > kMaxChunkData)
        return fail(error, "chunk size must be 1 to " + std::to_string(kMaxChunkData));
    // An empty part stores no bytes at all, not even a chunk count.
    if (mode == PartMode::Raw || data.empty()) {
        *stored = data;
        return true;
    }
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> lzma;
    for (size_t at = 0, index = 0; at < data.size(); at += options.chunkSize, ++index) {
        // The last chunk takes what is left: 100 bytes with a chunk size of 40 give chunks of 40,
        // 40 and 20.
        const uint32_t n = uint32_t(std::min<size_t>(options.chunkSize, data.size() - at));
        bool useLzma = mode == PartMode::Packed || (mode == PartMode::Alternate && index % 2 == 0);
        if (useLzma) {
            if (!encodeLzma(data.data() + at, n, options, &lzma))
                return fail(error, "LZMA encoding failed");
            // A packed chunk must not look raw (stored = unpacked + 4) and must
            // fit a staging buffer; Packed also wants it smaller.
            const size_t storedSize = kBlobChunkPrefix + lzma.size();
            // With n = 1000, 1000 LZMA bytes would store as 1004, just like a raw chunk, so the
            // chunk falls back to raw in either mode. 1200 LZMA bytes fall back in Packed, but
            // stay LZMA in Alternate if they fit the staging buffer.
            if (storedSize == size_t(n) + kBlobChunkPrefix || storedSize > kBlobStagingSize ||
                (mode == PartMode::Packed && lzma.size() >= n))
                useLzma = false;
        }
        std::vector<uint8_t> chunk;
        putU32(&chunk, n);
        if (useLzma)
            chunk.insert(chunk.end(), lzma.begin(), lzma.end());
        else
            chunk.insert(chunk.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        chunks.push_back(std::move(chunk));
    }
    if (chunks.size() > kBlobMaxChunks)
        return fail(error, "a part needs more than 4096 chunks; raise the chunk size");
    stored->clear();
    // The layout is the chunk count, then the stored size of each chunk with its prefix, then the
    // chunks back to back. Three raw chunks of 40, 40 and 20 bytes list 44, 44 and 24 and take 16
    // + 112 = 128 bytes.
    putU32(stored, uint32_t(chunks.size()));
    for (const std::vector<uint8_t>& chunk : chunks)
        putU32(stored, uint32_t(chunk.size()));
    for (const std::vector<uint8_t>& chunk : chunks)
        stored->insert(stored->end(), chunk.begin(), chunk.end());
    // A packed part as large as its data would read as raw: store it raw.
    if (stored->size() == data.size())
        *stored = data;
    return true;
}

// The format is a printf format that takes the volume number as an int. "out/Game%d" gives
// out/Game0.pc for volume 0 and out/game1.pc for volume 1.
std::string volumePath(const std::string& format, int volume)
{
    char text[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, format.c_str(), volume);
#pragma GCC diagnostic pop
    std::string path = std::string(text) + ".pc";
    // The engine lower-cases the path below its file system's root; the
    // folders of an output path are taken as they are.
    if (volume > 0) {
        const size_t name = path.find_last_of('/');
        std::transform(path.begin() + std::ptrdiff_t(name == std::string::npos ? 0 : name + 1), path.end(),
                       path.begin() + std::ptrdiff_t(name == std::string::npos ? 0 : name + 1),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    }
    return path;
}

bool writeBlobSet(const std::string& format, const std::vector<Blob>& blobs, const Options& options,
                  std::string* error)
{
    if (options.volumeCount < 1 || options.volumeCount > 3)
        return fail(error, "a blob set has 1 to 3 volumes");
    const size_t indexEnd = sizeof(paBlobHeader) + blobs.size() * sizeof(paBlobEntry);
    std::vector<std::vector<uint8_t>> volumes(size_t(options.volumeCount));
    // Space for header and index is reserved first, so the offsets taken from the size of volume 0
    // already count from the start of the file. The other volumes begin with part data at offset
    // 0.
    volumes[0].resize(indexEnd);
    std::vector<paBlobEntry> entries;
    std::map<uint32_t, std::string> names;
    std::vector<uint8_t> stored;
    for (const Blob& blob : blobs) {
        paBlobEntry entry{};
        if (!paBlobNameHash(blob.name.c_str(), &entry.nameHash))
            return fail(error, "blob name too long: " + blob.name);
        // Names that differ only in letter case are one blob: the later wins.
        std::string lower = blob.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        // Entries are given just the hash of a name, so two different names with one hash could
        // not be told apart and the set is refused.
        auto [it, added] = names.emplace(entry.nameHash, lower);
        if (!added && it->second != lower)
            return fail(error, "blob names " + it->second + " and " + blob.name + " share a hash");
        int volume = blob.volume;
        // A negative volume means the smallest so far, the lowest number winning a tie: sizes 500,
        // 300 and 300 choose volume 1.
        if (volume < 0) {
            volume = 0;
            for (int v = 1; v < options.volumeCount; ++v)
                if (volumes[size_t(v)].size() < volumes[size_t(volume)].size())
                    volume = v;
        }
        if (volume >= options.volumeCount)
            return fail(error, "blob " + blob.name + " names a volume the set does not have");
        entry.volume = volume;
        std::vector<uint8_t>& file = volumes[size_t(volume)];
        const std::vector<uint8_t>* parts[2] = {&blob.partA, &blob.partB};
        const PartMode modes[2] = {blob.modeA, blob.modeB};
        uint32_t* fields[2][3] = {{&entry.parts.offsetA, &entry.parts.storedSizeA, &entry.parts.sizeA},
                                  {&entry.parts.offsetB, &entry.parts.storedSizeB, &entry.parts.sizeB}};
        for (int p = 0; p < 2; ++p) {
            if (!encodePart(*parts[p], modes[p], options, &stored, error))
                return false;
            // Offsets and sizes are 32-bit fields, so this check must come before the narrowing
            // casts below.
            if (file.size() + stored.size() > 0xFFFFFFFFu)
                return fail(error, "volume " + std::to_string(volume) + " would exceed 4 GB");
            *fields[p][0] = uint32_t(file.size());
            *fields[p][1] = uint32_t(stored.size());
            *fields[p][2] = uint32_t(parts[p]->size());
            file.insert(file.end(), stored.begin(), stored.end());
        }
        entries.push_back(entry);
    }

    paBlobHeader header{};
    header.tag = kBlobPackageTag;
    header.volumeCount = options.volumeCount;
    header.entryCount = int32_t(entries.size());
    if (options.hasIdentity) {
        memcpy(header.identity, options.identity, sizeof header.identity);
    } else {
        // Five hash words over the index, each salted with its number.
        std::vector<uint8_t> bytes(entries.size() * sizeof(paBlobEntry) + 4);
        if (!entries.empty())
            memcpy(bytes.data(), entries.data(), entries.size() * sizeof(paBlobEntry));
        // The last four bytes of the buffer hold the salt and change on each round, giving five
        // different words from the same index. Equal indexes therefore give equal identities.
        for (uint32_t i = 0; i < 5; ++i) {
            memcpy(bytes.data() + bytes.size() - 4, &i, 4);
            const uint32_t word = murmurHash2(bytes.data(), int32_t(bytes.size()));
            memcpy(header.identity + 4 * i, &word, 4);
        }
    }
    memcpy(volumes[0].data(), &header, sizeof header);
    if (!entries.empty())
        memcpy(volumes[0].data() + sizeof header, entries.data(), entries.size() * sizeof(paBlobEntry));
    // Files are written only once the whole set has been encoded, so an encoding error leaves the
    // disk untouched.
    for (int v = 0; v < options.volumeCount; ++v)
        if (!writeFile(volumePath(format, v), volumes[size_t(v)], error))
            return false;
    return true;
}

// A loose file is a zero word, the parts record, part A and part B, with offsets counted from the
// start of the file. Slashes in the blob's name become folders, which writeFile creates.
bool writeLooseBlob(const std::string& root, const Blob& blob, const Options& options, std::string* error)
{
    std::vector<uint8_t> storedA, storedB;
    if (!encodePart(blob.partA, blob.modeA, options, &storedA, error) ||
        !encodePart(blob.partB, blob.modeB, options, &storedB, error))
        return false;
    paBlobParts parts{};
    const uint32_t start = 4 + sizeof(paBlobParts);
    parts.offsetA = start;
    parts.storedSizeA = uint32_t(storedA.size());
    parts.sizeA = uint32_t(blob.partA.size());
    parts.offsetB = start + parts.storedSizeA;
    parts.storedSizeB = uint32_t(storedB.size());
    parts.sizeB = uint32_t(blob.partB.size());
    std::vector<uint8_t> file;
    putU32(&file, 0);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&parts);
    file.insert(file.end(), record, record + sizeof parts);
    file.insert(file.end(), storedA.begin(), storedA.end());
    file.insert(file.end(), storedB.begin(), storedB.end());
    return writeFile(root + "/data/blobs/" + blob.name + ".pc", file, error);
}

bool readFolder(const std::string& folder, const std::vector<std::string>& rawExtensions, std::vector<Blob>* blobs,
                std::string* error)
{
    static const std::string kPartB = ".partb";
    std::error_code ec;
    std::map<std::string, Blob> byName;
    // An error while walking ends the loop and is reported after it, so a partly read tree is not
    // returned as a full one.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::string name = std::filesystem::relative(it->path(), folder).generic_string();
        // A file with the suffix supplies part B of the blob named by the rest. A file called just
        // ".partb" has no name left and counts as an ordinary part A.
        const bool partB = name.size() > kPartB.size() && name.compare(name.size() - kPartB.size(), kPartB.size(),
                                                                       kPartB) == 0;
        if (partB)
            name.resize(name.size() - kPartB.size());
        std::ifstream in(it->path(), std::ios::binary);
        if (!in)
            return fail(error, "cannot read " + it->path().string());
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Both files of a blob meet in one map entry, whichever is found first. The map also sorts
        // by name, so the result does not depend on the order of the directory listing.
        Blob& blob = byName[name];
        blob.name = name;
        (partB ? blob.partB : blob.partA) = std::move(bytes);
        // The suffix is already cut off here, so a match on the blob's own extension sets both
        // parts raw.
        for (const std::string& extension : rawExtensions)
            if (name.size() >= extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
                blob.modeA = blob.modeB = PartMode::Raw;
    }
    if (ec)
        return fail(error, "cannot list " + folder + ": " + ec.message());
    blobs->clear();
    for (auto& [name, blob] : byName)
        blobs->push_back(std::move(blob));
    return true;
}

} // namespace blobpack
