/*
 * Packs a folder of files into one compressed image. readMemPackFolder loads the files under
 * folded, sorted paths; buildMemPack joins their contents into a single stream and compresses it
 * in chunks of fixed size. Chunk borders ignore file borders, so a file is found by its offset and
 * size in the unpacked stream, and the chunk table leads from there to the packed bytes.
 * writeMemPack runs both steps and stores the result.
 */
#include "tools/blobpack/mempack.h"

#include "engine/asset/mempack/paMemPackImage.h"
#include "platform/fs/file.h"
#include "tools/blobpack/blobpack.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace blobpack {

namespace {

// Patches four bytes that already exist; the image must have been sized to cover them.
void setU32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    memcpy(out->data() + at, &v, 4);
}

// Returns false so that a caller can report and fail in one statement. The error pointer may be
// null.
bool mempackFail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Folds ASCII letters only: "Data\Foo" becomes "data/foo", while bytes outside A to Z stay as they
// are.
std::string lookupForm(std::string path)
{
    for (char& c : path)
        c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return path;
}

} // namespace

bool buildMemPack(const std::vector<MemPackFile>& files, std::vector<uint8_t>* image, std::string* error)
{
    std::set<std::string> seen;
    std::vector<uint8_t> stream;
    for (const MemPackFile& file : files) {
        // Names are stored with a closing zero, so a zero inside a path would cut it short in the
        // image.
        if (file.path.empty() || file.path.find('\0') != std::string::npos ||
            file.path.size() > kMemPackMaxNameLength)
            return mempackFail(error, "unusable path \"" + file.path + "\"");
        // Compares the exact text. Folding is left to whoever built the list, so "A" and "a" count
        // as two paths here.
        if (!seen.insert(file.path).second)
            return mempackFail(error, "path given twice: " + file.path);
        stream.insert(stream.end(), file.data.begin(), file.data.end());
        // This limit is what lets the offsets and sizes below be narrowed to 32 bits without loss.
        if (stream.size() > UINT32_MAX)
            return mempackFail(error, "more data than a memory pack holds");
    }

    // Header, file table, names, then the chunk table and the chunks.
    const size_t fileTable = kMemPackHeaderSize;
    size_t at = fileTable + files.size() * kMemPackFileEntrySize;
    std::vector<uint32_t> nameOffsets;
    for (const MemPackFile& file : files) {
        nameOffsets.push_back(uint32_t(at));
        at += file.path.size() + 1;
    }
    // Rounds up to a multiple of four, as the names can end anywhere: 61 becomes 64, and 64 stays.
    const size_t chunkTable = (at + 3) & ~size_t(3);
    // Rounds up so that a partial last chunk counts. With 32 KB chunks, 70000 bytes make three,
    // the last holding 4464; an empty stream makes none.
    const size_t chunkCount = (stream.size() + kMemPackChunkSize - 1) / kMemPackChunkSize;
    // Sizes everything up to the end of the chunk table at once, zero-filled, so the fields can be
    // patched in any order and the chunks appended behind it.
    image->assign(chunkTable + chunkCount * kMemPackChunkEntrySize, 0);
    setU32(image, 4, uint32_t(files.size()));
    setU32(image, 8, uint32_t(chunkCount));
    setU32(image, 12, uint32_t(chunkTable));
    // Follows the order in which the contents were joined above. Files of 10 and 5 bytes get the
    // offsets 0 and 10; a different order in either loop would point entries at the wrong data.
    uint32_t dataOffset = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t entry = fileTable + i * kMemPackFileEntrySize;
        setU32(image, entry, dataOffset);
        setU32(image, entry + 4, uint32_t(files[i].data.size()));
        setU32(image, entry + 8, nameOffsets[i]);
        memcpy(image->data() + nameOffsets[i], files[i].path.c_str(), files[i].path.size() + 1);
        dataOffset += uint32_t(files[i].data.size());
    }

    // Every chunk is LZMA, whatever it saves; the engine's decoder takes
    // dictionaries up to one chunk.
    Options options;
    options.dictionarySize = kMemPackChunkSize;
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < chunkCount; ++i) {
        const size_t from = i * kMemPackChunkSize;
        const size_t n = std::min<size_t>(kMemPackChunkSize, stream.size() - from);
        if (!encodeLzma(stream.data() + from, n, options, &packed))
            return mempackFail(error, "LZMA encoding failed");
        // Checked before the append, so that both the chunk's offset and its packed size fit the
        // 32-bit fields written next.
        if (image->size() + packed.size() > UINT32_MAX)
            return mempackFail(error, "the packed chunks do not fit a memory pack");
        // An entry holds the chunk's offset in the image, its packed size and its unpacked size.
        // The offset is the image's size before the chunk is appended.
        const size_t entry = chunkTable + i * kMemPackChunkEntrySize;
        setU32(image, entry, uint32_t(image->size()));
        setU32(image, entry + 4, uint32_t(packed.size()));
        setU32(image, entry + 8, uint32_t(n));
        image->insert(image->end(), packed.begin(), packed.end());
    }
    return true;
}

bool readMemPackFolder(const std::string& folder, const std::string& prefix, std::vector<MemPackFile>* files,
                       std::string* error)
{
    std::error_code ec;
    files->clear();
    // A failure to open or advance arrives in ec, ends the loop and is reported after it, so a
    // partial listing does not pass as a complete one.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in)
            return mempackFail(error, "cannot read " + it->path().string());
        MemPackFile file;
        // The prefix is joined without a separator and has to bring its own: "ui" and "a.txt" give
        // "uia.txt", "ui/" gives "ui/a.txt".
        file.path = lookupForm(prefix + std::filesystem::relative(it->path(), folder).generic_string());
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files->push_back(std::move(file));
    }
    if (ec)
        return mempackFail(error, "cannot list " + folder + ": " + ec.message());
    // Byte order of the paths, whatever order the folder lists them in.
    std::sort(files->begin(), files->end(),
              [](const MemPackFile& a, const MemPackFile& b) { return a.path < b.path; });
    // Sorting has put equal paths side by side, so comparing neighbours finds them. "A.txt" and
    // "a.txt" in one folder meet here as "a.txt".
    for (size_t i = 1; i < files->size(); ++i)
        if ((*files)[i].path == (*files)[i - 1].path)
            return mempackFail(error, "two files fold to the path " + (*files)[i].path);
    return true;
}

bool writeMemPack(const std::string& folder, const std::string& prefix, const std::string& output,
                  std::string* error)
{
    std::vector<MemPackFile> files;
    std::vector<uint8_t> image;
    if (!readMemPackFolder(folder, prefix, &files, error) || !buildMemPack(files, &image, error))
        return false;
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    std::error_code ec;
    // An output without a folder part needs no directory. The result in ec is not looked at; if
    // the folder could not be made, the write below fails and reports it.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (!plat::writeWholeFile(output.c_str(), image.data(), image.size()))
        return mempackFail(error, "cannot write " + output + ": " + plat::lastFileErrorText());
    return true;
}

} // namespace blobpack
