#pragma once
// One input of the texture file fuzz target, shared with the test that
// replays its corpus: a ".texture" asset's two parts read by the texture
// manager and completed (the header record's checks, then the image's
// description and decoding: DDS, PNG, TGA or BMP), or the same bytes as a
// user's replacement file for a packaged image.
//
// Input: a control byte, a 16-bit little-endian length, then the rest.
// Control bit 0 clear: the header part is the first `length` bytes of the
// rest and the body part what follows; bit 1 then replaces the header part
// with the record the packer writes for that body (so that the image itself
// is reached). Bit 0 set: the rest is a replacement file for a packaged
// 2 x 2 image whose body holds `length` bytes, the texture whitelisted.
// Bits 2-3: the read ends at once (0), after a few polls (1), or is
// cancelled (2, 3).
//
// The caller's home folder must be a folder of its own ($HOME); the
// replacement file lives in a file system in memory. Answers false when the
// manager broke its contract: not one notice for the load, a dropped texture
// that does not show its placeholder, a read that never completes, or a
// device texture left behind.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/text/paFixedString.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/gfx/device.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/texture_files.h"
#include "tests/support/wait.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace texturefilefuzz {

// Counts what the manager tells of its assets.
class Notices : public paAssetNotification {
public:
    int32_t loaded(CIAsset*) override
    {
        ++loadedCount;
        return 0;
    }
    void cancelled(CIAsset*) override { ++droppedCount; }
    int loadedCount = 0;
    int droppedCount = 0;
};

// The headless device the inputs share, with its objects before the first.
struct Device {
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    size_t baseline = 0;
};
inline Device& sharedDevice()
{
    static Device shared;
    if (!shared.device) {
        shared.device =
            plat::gfx::createHeadlessDevice(&shared.system, plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        shared.baseline = shared.device ? shared.device->tracker().liveObjects().size() : 0;
    }
    return shared;
}

inline void appendWord(std::vector<uint8_t>* bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(word >> (8 * i)));
}

// Two managers the inputs share, one without a replacement reader and one
// whose reader has `whitelisted` on its list (a manager costs more to make
// than an input to run). Each input leaves them empty, which it checks.
struct Managers {
    tvtest::FakeBlobSource blobs;
    blobtest::MemoryFileSystem files;
    Notices notices;
    paTextureManager* plain = nullptr;
    paTextureManager* streamed = nullptr;
    std::string replacementPath; // where the reader looks for the whitelisted name's file
};
inline Managers*& managersSlot()
{
    static Managers* managers = nullptr;
    return managers;
}
inline Managers* sharedManagers(const char* whitelisted)
{
    Managers*& managers = managersSlot();
    if (managers)
        return managers;
    Device& shared = sharedDevice();
    paFixedString260 folder;
    char reduced[paFileSystem::kMaxPath + 1];
    if (!shared.device || !getHomeFolderPath(folder, true) ||
        !paTextureStream::reduceName(whitelisted, reduced, sizeof reduced))
        return nullptr;
    managers = new Managers;
    managers->replacementPath = std::string(folder.c_str()) + "/" + reduced + ".dds";
    std::vector<uint8_t> whitelist;
    appendWord(&whitelist, paTextureStream::reducedNameHash(whitelisted));
    managers->blobs.add(paTextureStream::kWhitelistBlob, {whitelist, {}, 0, kBlobDone});
    managers->plain = new paTextureManager(&managers->blobs, nullptr, &managers->notices, nullptr, shared.device);
    managers->streamed =
        new paTextureManager(&managers->blobs, nullptr, &managers->notices, &managers->files, shared.device);
    return managers;
}
// Ends the shared managers (a test that replays the corpus, at its end).
inline void endSharedManagers()
{
    Managers*& managers = managersSlot();
    if (!managers)
        return;
    delete managers->plain;
    delete managers->streamed;
    delete managers;
    managers = nullptr;
}

// Completes what the manager reads: polls, with the replacement reader's
// thread at work, until no read is pending. False when one never ends.
inline bool settle(paTextureManager& manager)
{
    return tvtest::waitUntil([&] {
        manager.update();
        return manager.pendingLoadCount() == 0;
    });
}

inline bool feedTextureFileInput(const uint8_t* data, size_t size)
{
    const char* const kName = "data/blobs/fuzz/image";
    const uint8_t control = size > 0 ? data[0] : 0;
    const size_t length = size >= 3 ? size_t(data[1] | data[2] << 8) : 0;
    const uint8_t* rest = data + (size < 3 ? size : 3);
    const size_t restSize = size < 3 ? 0 : size - 3;
    const bool asReplacement = control & 1;
    const int32_t readMode = (control >> 2) & 3;

    Managers* shared = sharedManagers(kName);
    if (!shared)
        return false;
    tvtest::FakeBlobSource::Blob blob;
    shared->files.files.clear();
    if (asReplacement) {
        // A packaged image whose body has room for `length` bytes; the
        // replacement file is the rest.
        blob.b = tvtest::makeDds(2, 2);
        blob.b.resize(length);
        blob.a = tvtest::makeHeaderRecord(kName, uint32_t(blob.b.size()));
        shared->files.files[shared->replacementPath] = std::vector<uint8_t>(rest, rest + restSize);
    } else {
        const size_t split = length < restSize ? length : restSize;
        blob.a.assign(rest, rest + split);
        blob.b.assign(rest + split, rest + restSize);
        if (control & 2)
            blob.a = tvtest::makeHeaderRecord(kName, uint32_t(blob.b.size()));
    }
    blob.pollsInFlight = readMode == 1 ? 2 : 0;
    blob.outcome = readMode >= 2 ? int32_t(kBlobCancelled) : int32_t(kBlobDone);
    shared->blobs.add(kName, blob);
    shared->notices.loadedCount = shared->notices.droppedCount = 0;

    paTextureManager& manager = asReplacement ? *shared->streamed : *shared->plain;
    CTexture2* texture = manager.load(kName);
    if (!settle(manager))
        return false; // the reader may still write into the buffers
    bool ok = shared->notices.loadedCount + shared->notices.droppedCount == 1 && texture->getRefCount() == 1;
    if (shared->notices.droppedCount == 1)
        ok = ok && texture->getDeviceTexture() == manager.getPlaceholderDeviceTexture(texture->getType());
    texture->unload();
    manager.update();
    manager.update();
    manager.flushDeviceReleases();
    shared->blobs.clearRequests();
    ok = ok && !manager.isBusy() && manager.textureCount() == 0;
    return ok && sharedDevice().device->tracker().liveObjects().size() == sharedDevice().baseline;
}

} // namespace texturefilefuzz
