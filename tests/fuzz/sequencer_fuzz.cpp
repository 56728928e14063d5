// Fuzzes the sequencer file: arbitrary bytes load as a sequencer asset
// (through its blob); a file that loads has every clip output into an
// output at a few times, every transform entry read back slot by slot (what
// getTransform does) and bound to a node of a small scene whose world
// matrices updateNodes writes, with and without an offset and a rotation.
// Nothing may read or write outside. Seeded from tests/fuzz/corpus/sequencer
// (files seqpack wrote from tests/engine/sceneasset/fixture).
#include "engine/asset/paAssetManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/sequencer/CSequencerOutput.h"
#include "tests/support/fake_blob_source.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct World {
    tvtest::FakeBlobSource source;
    paAssetManager* manager = nullptr;
    CNode nodes[4];
};

World& world()
{
    static World w;
    return w;
}

constexpr const char* kSuffixes[9] = {".translateX", ".translateY", ".translateZ", ".rotateX", ".rotateY",
                                      ".rotateZ",    ".scaleX",     ".scaleY",     ".scaleZ"};

void exercise(CSequencer* sequencer, const CNode* nodes)
{
    CSequencerOutput* output = CSequencerOutput::create(sequencer);
    if (!output)
        return;
    const paSequencerFile& file = sequencer->getFile();
    static constexpr float kTimes[4] = {-1.0f, 0.0f, 0.5f, 1000.0f};
    for (int32_t c = 0; c < file.getClipCount(); ++c)
        for (float time : kTimes)
            output->write(file, file.getClip(c), time);
    // Names are checked against the whole layout: a few hundred entries do.
    const int32_t entries = file.getLayoutCount() < 256 ? file.getLayoutCount() : 256;
    std::string name;
    float value;
    for (int32_t e = 0; e < entries; ++e) {
        const char* entry = file.getLayoutEntry(e).name;
        for (const char* suffix : kSuffixes) {
            name.assign(entry).append(suffix);
            output->findValue(name.c_str(), &value);
        }
        output->findValue(entry, &value);
        if (e < file.getTransformCount())
            output->registerNode(nodes[e % 4], entry);
    }
    const vec3 offset(1.0f, 2.0f, 3.0f);
    const quat turn(0.0f, 0.6f, 0.0f, 0.8f);
    output->updateNodes(nullptr, nullptr);
    output->updateNodes(&offset, nullptr);
    output->updateNodes(&offset, &turn);
    output->reset();
    delete output;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
    World& w = world();
    w.manager = new paAssetManager("Fuzz", nullptr, nullptr, nullptr, &w.source, nullptr, nullptr);
    PDatabase* database = PDatabase::find(PDatabase::create("sequencerFuzz", nullptr));
    if (!database)
        abort();
    PNode* parent = nullptr;
    for (int i = 0; i < 4; ++i) {
        PNode* node = asNode(database->createAndAdd(&PTypes::NODE, ("node" + std::to_string(i)).c_str(), nullptr));
        if (!node)
            abort();
        if (parent)
            parent->addChild(node);
        parent = node;
        w.nodes[i] = CNode::of(node);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    World& w = world();
    w.source.add("fuzz.seq", {std::vector<uint8_t>(data, data + size), {}, 0});
    CSequencer* sequencer = loadSequencer(w.manager, "fuzz.seq");
    // A pump that does nothing: the owner thread steps the queues itself,
    // and the default pump would sleep a millisecond a round.
    w.manager->waitForAsset(sequencer, [](void*) {}, nullptr);
    if (sequencer->isReadyForUse())
        exercise(sequencer, w.nodes);
    sequencer->release();
    if (w.manager->getAssetCount() != 0)
        abort(); // the sequencer and its blob must both have gone
    w.source.clearRequests();
    return 0;
}
