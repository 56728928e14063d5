#pragma once
// One input of the texture pack fuzz target, shared with the test that
// replays its corpus: a ".texpack" asset's table and body read by the
// texture manager, completed by update, reloaded and unloaded, with one
// whitelisted user replacement.
//
// Input: a control byte, a 16-bit little-endian table length, the table,
// then the body (the rest).
// Control bits 0-1: the read ends at once (0), after a few polls (1), or is
// cancelled (2, 3). Bit 2: "data/blobs/fuzz/e0" has a replacement file, a
// 2 x 2 image, or with bit 3 an 8 x 8 one (larger than a small entry's
// capacity). Bit 4: the pack is reloaded once loaded. Bit 5: it is unloaded
// before its read ends. Bit 6: a well-formed pack holding
// "data/blobs/fuzz/e0" is loaded first, so that a shared name waits as a
// pending source.
//
// The caller's home folder must be a folder of its own ($HOME). Answers
// false when the manager broke its contract: a read that never completes, a
// pack still loading after it, not one notice for the pack, a pack that is
// both loaded and failed, contents past the limit, a texture left behind
// or a device texture left behind.
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/fuzz/texture_file_input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace texturepackfuzz {

inline bool feedTexturePackInput(const uint8_t* data, size_t size)
{
    const char* const kPack = "fuzz.texpack";
    const char* const kFirstPack = "first.texpack";
    const char* const kShared = "data/blobs/fuzz/e0";
    const uint8_t control = size > 0 ? data[0] : 0;
    const size_t length = size >= 3 ? size_t(data[1] | data[2] << 8) : 0;
    const uint8_t* rest = data + (size < 3 ? size : 3);
    const size_t restSize = size < 3 ? 0 : size - 3;
    const size_t split = length < restSize ? length : restSize;
    const int32_t readMode = control & 3;

    texturefilefuzz::Managers* shared = texturefilefuzz::sharedManagers(kShared);
    if (!shared)
        return false;
    shared->blobs.add(kPack, {std::vector<uint8_t>(rest, rest + split), std::vector<uint8_t>(rest + split, rest + restSize),
                              readMode == 1 ? 2 : 0, readMode >= 2 ? int32_t(kBlobCancelled) : int32_t(kBlobDone)});
    const tvtest::PackParts first = tvtest::makePack({{kShared, tvtest::makeDds(2, 2, 0xFF0000FFu)}});
    shared->blobs.add(kFirstPack, {first.table, first.body, 0, kBlobDone});
    shared->files.files.clear();
    if (control & 4)
        shared->files.files[shared->replacementPath] =
            (control & 8) ? tvtest::makeDds(8, 8) : tvtest::makeDds(2, 2, 0xFFFFFFFFu);
    shared->notices.loadedCount = shared->notices.droppedCount = 0;

    paTextureManager& manager = (control & 4) ? *shared->streamed : *shared->plain;
    CTexturePack* firstPack = nullptr;
    if (control & 64) {
        firstPack = manager.loadPack(kFirstPack);
        if (!texturefilefuzz::settle(manager))
            return false;
    }
    const int heardBefore = shared->notices.loadedCount + shared->notices.droppedCount;
    CTexturePack* pack = manager.loadPack(kPack);
    if (control & 32) {
        pack->unload();
        pack = nullptr; // gone once its read ends
    }
    if (!texturefilefuzz::settle(manager))
        return false; // the reader may still write into the buffers
    bool ok = shared->notices.loadedCount + shared->notices.droppedCount == heardBefore + 1;
    if (pack) {
        const bool loaded = pack->isLoaded();
        ok = ok && !pack->isLoading() && loaded != pack->hasFailed() && pack->contentCount() <= CTexturePack::kMaxEntries;
        for (int32_t i = 0; ok && i < pack->contentCount(); ++i)
            ok = pack->getContent(i) != nullptr && pack->getContentName(i) != nullptr &&
                 pack->getContent(i)->getRefCount() > 0;
        if (loaded && (control & 16)) {
            manager.reloadPack(pack);
            if (!texturefilefuzz::settle(manager))
                return false;
            ok = ok && !pack->isLoading();
        }
        pack->unload();
    }
    if (firstPack)
        firstPack->unload();
    manager.update();
    manager.update();
    manager.flushDeviceReleases();
    shared->blobs.clearRequests();
    ok = ok && !manager.isBusy() && manager.textureCount() == 0 && manager.packCount() == 0;
    return ok && texturefilefuzz::sharedDevice().device->tracker().liveObjects().size() ==
                     texturefilefuzz::sharedDevice().baseline;
}

} // namespace texturepackfuzz
