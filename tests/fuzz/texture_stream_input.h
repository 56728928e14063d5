#pragma once
// One input of the texture stream fuzz target, shared with the test that
// replays its corpus: a whitelist blob, and textures asked for with the user
// files that would replace them, through the texture manager's reader.
//
// Input: a control byte; a 16-bit little-endian length and that many bytes
// of whitelist blob; then up to 8 requests, each a length byte and that many
// bytes of texture path, a 16-bit buffer capacity, a 16-bit file length
// (0xFFFF: no file) and that many bytes of replacement file.
// Control bits 0-1: the whitelist blob reads (0), reads after a few polls
// (1), fails (2) or is missing (3); bit 2 adds the requested names to the
// whitelist, so that their files are looked for; bit 3 releases every other
// request at once; bit 4 cancels what is queued before waiting.
//
// The home folder must be a folder of the caller's ($HOME); the replacement
// files live in a file system in memory. Answers false when the reader broke
// its contract: a request made or refused wrongly, a state that never ends,
// bytes written past the file or into a buffer whose read failed.
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/wait.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace texturefuzz {

constexpr int32_t kMaxRequests = 8;
constexpr uint16_t kNoFile = 0xFFFF;
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanaryBytes = 16;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool empty() const { return m_left == 0; }
    uint8_t byte() { return m_left ? (--m_left, *m_data++) : 0; }
    uint16_t u16()
    {
        const uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = n < m_left ? n : m_left;
        std::vector<uint8_t> out(m_data, m_data + n);
        m_data += n;
        m_left -= n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

struct Asked {
    std::string texture;
    uint16_t capacity;
    bool hasFile;
    std::vector<uint8_t> file;
    std::vector<uint8_t> destination; // capacity bytes, then the canary
    paTextureStream::Request* request = nullptr;
    bool released = false;
};

inline void appendWord(std::vector<uint8_t>* bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(word >> (8 * i)));
}

inline bool canaryIntact(const Asked& a, size_t from)
{
    for (size_t i = from; i < a.destination.size(); ++i)
        if (a.destination[i] != kCanary)
            return false;
    return true;
}

inline bool feedTextureStreamInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const uint8_t control = in.byte();
    std::vector<uint8_t> whitelist = in.bytes(in.u16());
    std::vector<Asked> asked;
    while (!in.empty() && asked.size() < size_t(kMaxRequests)) {
        Asked a;
        const std::vector<uint8_t> name = in.bytes(in.byte());
        a.texture.assign(name.begin(), name.end());
        a.texture.resize(strlen(a.texture.c_str())); // a path ends at its first zero
        a.capacity = in.u16();
        const uint16_t fileLength = in.u16();
        a.hasFile = fileLength != kNoFile;
        if (a.hasFile)
            a.file = in.bytes(fileLength);
        a.destination.assign(size_t(a.capacity) + kCanaryBytes, kCanary);
        asked.push_back(std::move(a));
    }

    paFixedString260 texturesFolder;
    if (!getHomeFolderPath(texturesFolder, true))
        return false;
    blobtest::MemoryFileSystem files;
    std::vector<std::string> paths(asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        char reduced[paFileSystem::kMaxPath + 1];
        if (!paTextureStream::reduceName(asked[i].texture.c_str(), reduced, sizeof reduced))
            continue;
        paths[i] = std::string(texturesFolder.c_str()) + "/" + reduced + ".dds";
        if (asked[i].hasFile)
            files.files[paths[i]] = asked[i].file;
        if (control & 4)
            appendWord(&whitelist, paTextureStream::reducedNameHash(asked[i].texture.c_str()));
    }

    const int32_t blobMode = control & 3;
    tvtest::FakeBlobSource blobs;
    if (blobMode != 3)
        blobs.add(paTextureStream::kWhitelistBlob,
                  {whitelist, {}, blobMode == 1 ? 3 : 0, blobMode == 2 ? int32_t(kBlobCancelled) : int32_t(kBlobDone)});
    std::set<uint32_t> listed;
    if (blobMode < 2)
        for (size_t i = 0; i + 4 <= whitelist.size(); i += 4)
            listed.insert(uint32_t(whitelist[i]) | uint32_t(whitelist[i + 1]) << 8 |
                          uint32_t(whitelist[i + 2]) << 16 | uint32_t(whitelist[i + 3]) << 24);

    paTextureManager manager(&blobs, nullptr, nullptr, &files);
    paTextureStream* stream = manager.getTextureStream();
    bool ok = stream != nullptr && stream->getWhitelistCount() == int32_t(listed.size()) &&
              stream->hasThread() == !listed.empty();
    if (!ok)
        return false;

    for (size_t i = 0; i < asked.size(); ++i) {
        Asked& a = asked[i];
        a.request = stream->request(a.texture.c_str(), a.destination.data(), a.capacity);
        const bool expected = stream->hasThread() && !paths[i].empty() && paths[i].size() <= size_t(paFileSystem::kMaxPath) &&
                              listed.count(paTextureStream::reducedNameHash(a.texture.c_str())) != 0 &&
                              files.files.count(paths[i]) != 0;
        ok = ok && (a.request != nullptr) == expected;
        if (a.request && (control & 8) && i % 2 == 0) {
            stream->release(a.request);
            a.released = true;
        }
    }
    if (control & 16)
        stream->cancelAll();

    for (size_t i = 0; i < asked.size(); ++i) {
        Asked& a = asked[i];
        if (!a.request || a.released)
            continue;
        const paTextureStream::Request* request = a.request;
        if (!tvtest::waitUntil([&] { return paTextureStream::getState(request) >= paTextureStream::kDone; }))
            return false; // never released: the reader may still hold it
        const int32_t state = paTextureStream::getState(request);
        // Requests whose names reduce alike read the same file: the last one stored.
        const std::vector<uint8_t>& file = files.files[paths[i]];
        const bool fits = file.size() <= a.capacity;
        if (state == paTextureStream::kDone)
            ok = ok && fits && (file.empty() || memcmp(a.destination.data(), file.data(), file.size()) == 0) &&
                 canaryIntact(a, file.size());
        else
            ok = ok && state == paTextureStream::kFailed && canaryIntact(a, 0) && (!fits || (control & 16));
        stream->release(a.request);
    }
    for (const Asked& a : asked)
        ok = ok && canaryIntact(a, a.capacity);
    return ok && stream->getQueuedCount() == 0 && !manager.isBusy();
}

} // namespace texturefuzz
