#pragma once
// What both scene-file fuzz targets do with an input: load it into a
// database and resolve all links; a load that succeeds must save through the
// writer and load back, and the second load must succeed too. Nothing may
// read outside or stop the program. Every database goes after each input.
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <cstdio>
#include <cstdlib>

namespace scenefuzz {

inline void startLibrary()
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
}

inline void resolveAll()
{
    while (PDatabase::resolveAllLinks(false) != 1) {
    }
}

template <class Writer>
void feedSceneInput(const uint8_t* data, size_t size, const char* encoding)
{
    const uint32_t first = PDatabase::create("fuzz", nullptr);
    SceneMemoryStream in(data, size);
    const PResult loaded = PDatabase::find(first)->load(in);
    resolveAll();
    if (loaded == kPOk) {
        SceneMemoryStream out;
        Writer writer(&out, PDatabase::find(first));
        const PResult saved = PDatabase::find(first)->save(writer);
        out.close();
        if (saved != kPOk) {
            fprintf(stderr, "scene %s: a loaded database did not save (%d)\n", encoding, saved);
            __builtin_trap();
        }
        const uint32_t second = PDatabase::create("fuzz again", nullptr);
        SceneMemoryStream again(out.written());
        const PResult reloaded = PDatabase::find(second)->load(again);
        resolveAll();
        if (reloaded != kPOk) {
            fprintf(stderr, "scene %s: a saved database did not load back (%d)\n", encoding, reloaded);
            __builtin_trap();
        }
    }
    PDatabase::destroyAll();
}

} // namespace scenefuzz
