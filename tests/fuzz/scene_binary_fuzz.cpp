// Fuzzes the binary scene file: arbitrary bytes loaded into a database; a
// load that succeeds must save and load back, and the second load must
// succeed too. Nothing may read outside or stop the program.
#include "engine/scene/PBinaryFile.h"
#include "engine/scene/PDatabase.h"
#include "engine/scene/PSceneLibrary.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    const uint32_t first = PDatabase::create("fuzz", nullptr);
    SceneMemoryStream in(data, size);
    const PResult loaded = PDatabase::find(first)->load(in);
    if (loaded == kPOk) {
        SceneMemoryStream out;
        PBinaryFile writer(&out, PDatabase::find(first));
        const PResult saved = PDatabase::find(first)->save(writer);
        out.close();
        if (saved != kPOk) {
            fprintf(stderr, "scene binary: a loaded database did not save (%d)\n", saved);
            __builtin_trap();
        }
        const uint32_t second = PDatabase::create("fuzz again", nullptr);
        SceneMemoryStream again(out.written);
        const PResult reloaded = PDatabase::find(second)->load(again);
        if (reloaded != kPOk) {
            fprintf(stderr, "scene binary: a saved database did not load back (%d)\n", reloaded);
            __builtin_trap();
        }
        PDatabase::destroy(second);
    }
    PDatabase::destroy(first);
    return 0;
}
