// Head morphs: the pack's lookup, the target's parse of its blocks, applying
// weighted targets to mesh streams, the cache's base and working sets, and
// damaged packs and targets failing without reading or writing past bytes.
#include "engine/core/text/paHash.h"
#include "game/charrender/morph/CMorphCache.h"
#include "game/charrender/morph/CMorphPack.h"
#include "game/charrender/morph/CMorphSource.h"
#include "game/charrender/morph/CMorphTarget.h"
#include "tests/game/charrender/morph_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvtest;
using charpack::MorphDelta;
using charpack::MorphEntry;
using charpack::MorphRotation;

// A pack object over bytes, as the head-morph manager would make it; null
// when the pack refuses them.
struct LoadedPack {
    // The pack object is made in either case, so get() is not null after a refusal; a refused pack
    // simply stays unloaded. Tests therefore ask isLoaded() and not the pointer.
    explicit LoadedPack(std::vector<uint8_t> b) : bytes(std::move(b)), pack(CMorphPack::create(paString()))
    {
        if (pack->acceptBlob(bytes.data(), uint32_t(bytes.size())))
            pack->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
    }
    // Members are freed after this body runs, so the pack goes while the bytes it was initialised
    // from still exist.
    ~LoadedPack() { pack->destroy(); }
    // The cast holds because the constructor made the object with CMorphPack::create.
    CMorphPack* get() const { return static_cast<CMorphPack*>(pack); }
    std::vector<uint8_t> bytes;
    CIBlob* pack;
};

// Hashes the name as spelled and without its terminator. The lookup test uses it to work out where
// a name would fall among the entries.
uint32_t hashOf(const std::string& name)
{
    return murmurHash2(name.data(), int32_t(name.size()));
}

// The tolerance covers rounding in the quarter-turn constants and in half floats: between 1 and 2
// a half's steps are about 0.001 apart, so a rounded value is off by at most about 0.0005.
void expectNear(const vec3& got, const vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

TEST(MorphPack, FindsTheFirstAndLastEntriesAndNothingBetween)
{
    std::vector<MorphEntry> entries;
    // The order here is arbitrary and the data holds no deltas or rotations, since only the lookup
    // by name is under test.
    for (const char* name : {"jaw_wide", "nose_long", "brow_low", "chin_up", "lips_full"})
        entries.push_back({name, morphData("head", {}, {})});
    LoadedPack loaded(charpack::writeMorphPack(entries));
    ASSERT_TRUE(loaded.get()->isLoaded());
    std::vector<std::pair<uint32_t, std::string>> sorted;
    for (const MorphEntry& e : entries)
        sorted.push_back({hashOf(e.name), e.name});
    // Pairs compare by their first member, so this sorts by hash: front and back are the lowest
    // and highest hashes, the two ends at which a search is easily off by one.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(loaded.get()->contains(sorted.front().second.c_str()));
    EXPECT_TRUE(loaded.get()->contains(sorted.back().second.c_str()));
    for (const auto& entry : sorted)
        EXPECT_TRUE(loaded.get()->contains(entry.second.c_str())) << entry.second;
    // Names whose hashes fall between two entries, below the first and above the last.
    int32_t between = 0, outside = 0;
    // Sorts the absent names into those whose hash lies beyond either end of the entries and those
    // that fall between two of them, as a search gives up differently in the two cases.
    for (int32_t i = 0; i < 400; ++i) {
        const std::string name = "absent" + std::to_string(i);
        const uint32_t h = hashOf(name);
        (h < sorted.front().first || h > sorted.back().first ? outside : between) += 1;
        EXPECT_FALSE(loaded.get()->contains(name.c_str())) << name;
    }
    // Without these counts the loop could pass with names of one sort alone.
    EXPECT_GT(between, 0);
    EXPECT_GT(outside, 0);
}

TEST(MorphPack, ANegativeLastIndexHoldsNothing)
{
    // The file starts with the index of the last entry and not with a count. Four 0xFF bytes are
    // -1, which means no entries: a valid pack that is loaded and answers false to any name.
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    LoadedPack loaded(bytes);
    ASSERT_TRUE(loaded.get()->isLoaded());
    EXPECT_FALSE(loaded.get()->contains(""));
    EXPECT_FALSE(loaded.get()->contains("jaw"));
}

// --- damaged packs and targets ------------------------------------------------------

struct MorphCorruption {
    const char* what;
    // Damages the pack (one target "t" whose data is at layout.data[0]).
    std::function<void(std::vector<uint8_t>&, const charpack::MorphPackLayout&)> apply;
    // What must hold: the pack refused, or the target left without tables,
    // or the mesh left as it was by applying it; or, for a cut the parse
    // stops at, the blocks before it kept.
    enum Outcome { kPackRefused, kNoTables, kMeshUntouched, kBlocksBeforeKept } outcome;
};

// Copies the bytes, since the fields damaged here may lie at any address. The four bytes from at
// must be inside the vector, so a case has to damage a field before it shortens the data.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    memcpy(&b[at], &v, 4);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    memcpy(&b[at], &v, 2);
}

TEST(MorphPack, RejectCorrupt)
{
    using B = std::vector<uint8_t>;
    using L = charpack::MorphPackLayout;
    // The target's blocks: header 4, mesh table 6 + 42, deltas 6 + 2 * 14, rotations 6 + 18.
    constexpr size_t kMesh = 4 + 6, kDeltas = kMesh + 42, kRotations = kDeltas + 6 + 28;
    // An entry keeps its data's offset at +4 and its size at +8. With a size of 0xFFFFFFF0 the
    // 32-bit sum of the two is the offset less 16, which would pass a plain comparison with the
    // blob's size. In the target's data kDeltas and kRotations are the starts of block headers, 6
    // bytes before the first record, and a header's count is at +4: 200 rotations need 3600 bytes
    // where 18 are present.
    const std::vector<MorphCorruption> cases = {
        {"the last index larger than the data", [](B& b, const L&) { put32(b, 0, 1000); }, MorphCorruption::kPackRefused},
        {"a last index whose entries wrap", [](B& b, const L&) { put32(b, 0, 0x7FFFFFFF); }, MorphCorruption::kPackRefused},
        {"an entry's offset past the blob",
         [](B& b, const L& l) { put32(b, size_t(l.entryFields[0]) + 4, uint32_t(b.size())); }, MorphCorruption::kPackRefused},
        {"an entry's size past the blob",
         [](B& b, const L& l) { put32(b, size_t(l.entryFields[0]) + 8, uint32_t(b.size())); }, MorphCorruption::kPackRefused},
        {"an entry's offset + size wrapping 32 bits",
         [](B& b, const L& l) { put32(b, size_t(l.entryFields[0]) + 8, 0xFFFFFFF0u); }, MorphCorruption::kPackRefused},
        {"a blob shorter than its entry count", [](B& b, const L&) { b.resize(3); }, MorphCorruption::kPackRefused},
        {"a last block running past the end",
         [](B& b, const L& l) { put16(b, size_t(l.data[0]) + kRotations + 4, 200); }, MorphCorruption::kMeshUntouched},
        {"a block header cut by the data's end",
         [](B& b, const L& l) {
             // The data's header has its block count at +2. Raising it from 3 to 4 makes the parse
             // look for one more block.
             put16(b, size_t(l.data[0]) + 2, 4);
             // Two bytes of a header that needs six. They extend the target's data because the
             // pack has one entry, whose data comes last.
             b.insert(b.end(), {0x10, 0x00});
             // The entry has to grow along with the blob, or the target would not be given the two
             // added bytes.
             put32(b, size_t(l.entryFields[0]) + 8, uint32_t(b.size()) - uint32_t(l.data[0]));
         },
         MorphCorruption::kBlocksBeforeKept},
        {"a mesh-table range past the deltas",
         [](B& b, const L& l) { put16(b, size_t(l.data[0]) + kMesh + 6 + 36, 3); }, MorphCorruption::kNoTables},
        {"a mesh-table first rotation past the rotations",
         [](B& b, const L& l) { put16(b, size_t(l.data[0]) + kMesh + 6 + 38, 1); }, MorphCorruption::kNoTables},
        {"a delta vertex index at the stream's count",
         [](B& b, const L& l) { put16(b, size_t(l.data[0]) + kDeltas + 6 + 14, 4); }, MorphCorruption::kMeshUntouched},
        {"a rotation vertex index past the stream's count",
         [](B& b, const L& l) { put16(b, size_t(l.data[0]) + kRotations + 6, 0xFFFF); }, MorphCorruption::kMeshUntouched},
    };
    for (const MorphCorruption& c : cases) {
        SCOPED_TRACE(c.what);
        L layout;
        // Written afresh for each case. Vertices 0 and 1 have deltas and vertex 2 a rotation, so
        // an application that goes ahead shows up in the positions or normals.
        B bytes = charpack::writeMorphPack(
            {{"t", morphData("head", {{0, 1, 0, 0}, {1, 0, 1, 0}}, {quarterTurnZ(2)})}}, &layout);
        c.apply(bytes, layout);
        LoadedPack loaded(bytes);
        if (c.outcome == MorphCorruption::kPackRefused) {
            EXPECT_FALSE(loaded.get()->isLoaded());
            // A refused pack must still answer lookups, and with false.
            EXPECT_FALSE(loaded.get()->contains("t"));
            continue;
        }
        ASSERT_TRUE(loaded.get()->isLoaded());
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(loaded.get()->find("t", &data, &size));
        CMorphTarget target;
        // create succeeds even when the blocks are damaged, so the damage has to be looked for in
        // the counts and in the mesh.
        ASSERT_TRUE(target.create(data, size, true)); // a copy of exactly the entry's bytes
        if (c.outcome == MorphCorruption::kBlocksBeforeKept) {
            // The parse stops at the cut header, but the blocks read before it stay in use.
            EXPECT_EQ(target.count(CMorphTarget::kMeshes), 1);
            EXPECT_EQ(target.count(CMorphTarget::kRotations), 1);
            continue;
        }
        MorphScene scene;
        PVisibleRenderNode* mesh = scene.addMesh({"head"});
        target.apply(scene.kit.root(), 1.0f, nullptr);
        const paMorphStreams s = MorphScene::streams(mesh);
        // Looks at all four vertices, not just the damaged one. In the vertex index cases the
        // delta for vertex 0 is still good, yet it must not be applied: one bad index holds back
        // the whole mesh.
        for (uint32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(MorphScene::at(s.position, v), vec3(float(v), 0, 0)) << v;
            EXPECT_EQ(MorphScene::at(s.normal, v), vec3(1, 0, 0)) << v;
        }
        if (c.outcome == MorphCorruption::kNoTables)
            EXPECT_EQ(target.count(CMorphTarget::kMeshes), 0);
    }
}

// --- parsing and applying ---------------------------------------------------------------

TEST(MorphTarget, SkipsAnUnknownBlockPairAndTakesTheLastOfOnePair)
{
    // Deltas written as (0x20, 16): skipped, so only the normals turn.
    charpack::MorphBlock wide{0x20, 16, 1, std::vector<uint8_t>(16, 0)};
    // The table claims one delta and one rotation for the head. The delta block is of a pair the
    // target does not know, so the claimed delta does not exist.
    const std::vector<uint8_t> data = charpack::writeMorphData(
        {charpack::meshTableBlock({{"head", 0, 1, 0, 1}}), wide, charpack::rotationBlock({quarterTurnZ(3)})});
    CMorphTarget target;
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    // Skipping a block is not a failed parse: its element size and count, 16 * 1 bytes here, tell
    // the parser where the next one starts.
    EXPECT_TRUE(target.parsedWhole());
    EXPECT_EQ(target.data(), data.data());
    EXPECT_FALSE(target.ownsData());
    // The mesh names a delta the target lacks: it is kept without tables.
    EXPECT_EQ(target.count(CMorphTarget::kDeltas), 0);
    EXPECT_EQ(target.count(CMorphTarget::kMeshes), 0);

    // This table claims no deltas, so the mesh keeps its tables although the unknown block is
    // there again. The first rotation block holds an identity rotation and the second a quarter
    // turn, which tells apart which of them was used.
    const std::vector<uint8_t> rotationsOnly = charpack::writeMorphData(
        {charpack::meshTableBlock({{"head", 0, 0, 0, 1}}), wide, charpack::rotationBlock({{3, 0, 0, 0, 1}}),
         charpack::rotationBlock({quarterTurnZ(3)})});
    // The same target is filled again, this time with a copy, so the earlier data and the borrowed
    // pointer must both be replaced.
    ASSERT_TRUE(target.create(rotationsOnly.data(), uint32_t(rotationsOnly.size()), true));
    EXPECT_TRUE(target.ownsData());
    EXPECT_NE(target.data(), rotationsOnly.data());
    EXPECT_EQ(target.count(CMorphTarget::kDeltas), 0);
    // One and not two: a later block of the same pair replaces the earlier one and is not added to
    // it.
    EXPECT_EQ(target.count(CMorphTarget::kRotations), 1);
    MorphScene scene;
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head"}));
    target.apply(scene.kit.root(), 1.0f, nullptr);
    EXPECT_EQ(MorphScene::at(s.position, 3), vec3(3, 0, 0));
    expectNear(MorphScene::at(s.normal, 3), vec3(0, 1, 0), "the last rotation block counts");
    EXPECT_EQ(MorphScene::at(s.normal, 2), vec3(1, 0, 0));
}

TEST(MorphTarget, AReferencingTargetIsEmptiedWhenItsPackGoes)
{
    std::vector<MorphEntry> entries = {{"jaw", morphData("head", {{0, 1, 0, 0}}, {})}};
    // Held by pointer so that the pack can be destroyed in the middle of the test while the
    // targets live on.
    auto loaded = std::make_unique<LoadedPack>(charpack::writeMorphPack(entries));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(loaded->get()->find("jaw", &data, &size));
    CMorphTarget referencing[2], copied, emptied;
    // Two targets refer to the pack, so that emptying just one of them when the pack goes would be
    // noticed.
    for (CMorphTarget& t : referencing)
        ASSERT_TRUE(t.create(data, size, false, loaded->get()));
    ASSERT_TRUE(copied.create(data, size, true, loaded->get()));
    ASSERT_TRUE(emptied.create(data, size, false, loaded->get()));
    // Gives up its reference while the pack is still there, so the pack later goes with one of its
    // former users already gone.
    emptied.empty();
    EXPECT_EQ(referencing[0].referencedPack(), loaded->get());
    // A copy does not depend on the pack, so it records none even though one was passed to create.
    EXPECT_EQ(copied.referencedPack(), nullptr);
    // Destroys the pack and then frees its bytes. A target that still pointed into them would be
    // left with a dangling pointer.
    loaded.reset();
    for (const CMorphTarget& t : referencing) {
        EXPECT_EQ(t.data(), nullptr);
        EXPECT_EQ(t.count(CMorphTarget::kMeshes), 0);
        EXPECT_EQ(t.referencedPack(), nullptr);
    }
    EXPECT_EQ(copied.count(CMorphTarget::kDeltas), 1);
    MorphScene scene;
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head"}));
    // Applied before the copy, because vertex 0 must still be at its start for this to show that
    // an emptied target writes nothing.
    referencing[1].apply(scene.kit.root(), 1.0f, nullptr);
    EXPECT_EQ(MorphScene::at(s.position, 0), vec3(0, 0, 0));
    copied.apply(scene.kit.root(), 1.0f, nullptr);
    EXPECT_EQ(MorphScene::at(s.position, 0), vec3(1, 0, 0));
}

TEST(MorphTarget, AWrongMagicLeavesNoTables)
{
    std::vector<uint8_t> data = morphData("head", {{0, 1, 0, 0}}, {});
    // Flips one bit of the first byte, so the magic no longer matches while the blocks behind it
    // remain intact.
    data[0] ^= 1;
    CMorphTarget target;
    // A wrong magic does not make create fail; it shows as a target without tables, which is
    // harmless to apply.
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    EXPECT_EQ(target.count(CMorphTarget::kMeshes), 0);
    MorphScene scene;
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head"}));
    target.apply(scene.kit.root(), 1.0f, nullptr);
    EXPECT_EQ(MorphScene::at(s.position, 0), vec3(0, 0, 0));
}

TEST(MorphTarget, WeightsScaleDeltasAndRotations)
{
    struct Case {
        float weight;
        bool half;
        vec3 position; // of vertex 1, from (1, 0, 0) with delta (0, 2, 0)
        vec3 normal;   // of vertex 1, from (1, 0, 0) by a weighted quarter turn about z
        vec3 tangent;  // (0, 0, 1) turns about z into itself
    };
    // The sine and cosine of 45 degrees: at weight 0.5 a quarter turn becomes an eighth, which
    // takes (1, 0, 0) to (h, h, 0).
    const float h = 0.70710678f;
    // Weights are not clamped at zero: -1 subtracts the delta, (1, 0, 0) - (0, 2, 0) = (1, -2, 0),
    // and turns the normal the other way, to (0, -1, 0).
    const Case cases[] = {
        {0.0f, false, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {1.0f, false, {1, 2, 0}, {0, 1, 0}, {0, 0, 1}},
        {0.5f, false, {1, 1, 0}, {h, h, 0}, {0, 0, 1}},
        {1.0f, true, {1, 2, 0}, {0, 1, 0}, {0, 0, 1}},
        {-1.0f, false, {1, -2, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    const std::vector<uint8_t> data = morphData("Head_Mesh", {{1, 0, 2, 0}}, {quarterTurnZ(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << (c.half ? " half" : " float"));
        CMorphTarget target;
        ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
        MorphScene scene;
        // The node's name differs from the table's only in case.
        const paMorphStreams s = MorphScene::streams(scene.addMesh({"HEAD_mesh", 4, c.half}));
        // A mesh the target's table does not name, in the same scene, to show that a match by name
        // is needed.
        const paMorphStreams other = MorphScene::streams(scene.addMesh({"eyes", 4, c.half}));
        target.apply(scene.kit.root(), c.weight, nullptr);
        expectNear(MorphScene::at(s.position, 1), c.position, "position");
        expectNear(MorphScene::at(s.normal, 1), c.normal, "normal");
        expectNear(MorphScene::at(s.tangent, 1), c.tangent, "tangent");
        EXPECT_EQ(MorphScene::at(s.position, 0), vec3(0, 0, 0)) << "an unlisted vertex";
        EXPECT_EQ(MorphScene::at(other.position, 1), vec3(1, 0, 0)) << "an unlisted mesh";
        // The checks above let a difference of 0.001 pass; this one compares exactly.
        if (c.weight == 0.0f)
            EXPECT_EQ(MorphScene::at(s.position, 1), vec3(1, 0, 0)) << "weight 0 changes no bit";
    }
}

TEST(MorphTarget, AMeshWithoutTangentsIsMorphedAndRestored)
{
    const std::vector<uint8_t> data = morphData("head", {{2, 0, 0, 5}}, {quarterTurnZ(2)});
    CMorphTarget target;
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    MorphScene scene;
    // The last two values choose float streams and no tangents.
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head", 4, false, false}));
    EXPECT_EQ(s.tangent, nullptr);
    CMorphCache cache;
    // The cache saves the mesh before the target changes it, so the later restore finds the base
    // and not the morphed values.
    target.apply(scene.kit.root(), 1.0f, &cache);
    expectNear(MorphScene::at(s.position, 2), vec3(2, 0, 5), "morphed");
    expectNear(MorphScene::at(s.normal, 2), vec3(0, 1, 0), "turned");
    const CMorphCache::Entry* entry = cache.find("head");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->hasTangents);
    // Passing false asks for the base. An entry without tangents must restore the other two
    // streams all the same.
    cache.restore(scene.kit.root(), false);
    EXPECT_EQ(MorphScene::at(s.position, 2), vec3(2, 0, 0));
    EXPECT_EQ(MorphScene::at(s.normal, 2), vec3(1, 0, 0));
}

TEST(MorphTarget, WithoutVertexDataTheCacheRebuildsTheStreams)
{
    const std::vector<uint8_t> data = morphData("head", {{1, 0, 3, 0}}, {});
    CMorphTarget target;
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    MorphScene scene;
    PVisibleRenderNode* node = scene.addMesh({"head"});
    CMorphCache cache;
    target.apply(scene.kit.root(), 1.0f, &cache); // captures the base
    paMorphStreams s = MorphScene::streams(node);
    // The blocks drop their CPU copies, as once sealed and bound.
    for (PRenderStream* stream : {s.position, s.normal})
        ASSERT_EQ(stream->getDataBlock()->setFlags(stream->getDataBlock()->getFlags() & ~PRenderInterfaceBound::kLocalData),
                  kPOk);
    ASSERT_FALSE(hasCpuData(s.position));

    // The target has nothing to write to and no saved base, so the call must leave the stream as
    // it is.
    target.apply(scene.kit.root(), 1.0f, nullptr); // no cache: nothing to rebuild from
    EXPECT_FALSE(hasCpuData(s.position));
    target.apply(scene.kit.root(), 0.5f, &cache);
    // The streams are looked up again after the rebuild instead of relying on what was found
    // before it.
    s = MorphScene::streams(node);
    ASSERT_TRUE(hasCpuData(s.position));
    // The base (1, 0, 0) plus half of (0, 3, 0) is y = 1.5. Had the earlier application been kept,
    // y would be 3 + 1.5 = 4.5.
    expectNear(MorphScene::at(s.position, 1), vec3(1, 1.5f, 0), "the base again, then half the delta");
    // The target has no rotations, yet the normals were dropped too and must come back with the
    // positions.
    EXPECT_EQ(MorphScene::at(s.normal, 1), vec3(1, 0, 0));
}

TEST(MorphCache, RestoreWipBeforeCacheWipRestoresTheBase)
{
    const std::vector<uint8_t> data = morphData("head", {{0, 0, 0, 1}}, {quarterTurnZ(0)});
    CMorphTarget target;
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    MorphScene scene;
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head", 4, true}));
    CMorphCache cache;
    // A restore that finds no entry for a mesh saves the mesh as it stands, so this call has to
    // come before the first application.
    cache.restore(scene.kit.root(), false); // prepare: captures the base
    ASSERT_NE(cache.find("head"), nullptr);
    target.apply(scene.kit.root(), 1.0f, &cache);
    // Passing true asks for the working set; without one the entry's base is used.
    cache.restore(scene.kit.root(), true);
    EXPECT_EQ(MorphScene::at(s.position, 0), vec3(0, 0, 0)) << "no working set yet: the base";
    EXPECT_EQ(MorphScene::at(s.normal, 0), vec3(1, 0, 0));

    // From the base again: one application gives z = 1, which is kept, and a second gives z = 2.
    // The three restores and checks below can thus tell the working set (1), the current state (2)
    // and the base (0) apart.
    target.apply(scene.kit.root(), 1.0f, &cache);
    cache.keepWorking(scene.kit.root());
    target.apply(scene.kit.root(), 1.0f, &cache);
    expectNear(MorphScene::at(s.position, 0), vec3(0, 0, 2), "applied twice");
    cache.restore(scene.kit.root(), true);
    expectNear(MorphScene::at(s.position, 0), vec3(0, 0, 1), "the working set");
    expectNear(MorphScene::at(s.normal, 0), vec3(0, 1, 0), "the working normal");
    cache.restore(scene.kit.root(), false);
    EXPECT_EQ(MorphScene::at(s.position, 0), vec3(0, 0, 0)) << "the base";
    // The base and the working set share the mesh's one entry, so keeping a working set adds none.
    EXPECT_EQ(cache.entryCount(), 1);
}

TEST(MorphCache, AMeshOfAnotherSizeIsNotRestoredFromItsEntry)
{
    struct Case {
        uint32_t captured, later;
    };
    // Both directions matter: restoring 2 saved vertices to a mesh of 6 could read past the entry,
    // and 6 to a mesh of 2 could write past the stream.
    for (const Case c : {Case{2, 6}, Case{6, 2}}) {
        SCOPED_TRACE(testing::Message() << c.captured << " vertices captured, " << c.later << " later");
        MorphScene first("first");
        CMorphCache cache;
        first.addMesh({"head", c.captured});
        cache.captureAll(first.kit.root());
        ASSERT_NE(cache.find("head"), nullptr);
        EXPECT_EQ(cache.find("head")->count, c.captured);
        // A second scene with a mesh of the same name, so the cache finds the entry by name and
        // has to notice the different count.
        MorphScene second("second");
        const paMorphStreams s = MorphScene::streams(second.addMesh({"head", c.later}));
        // (9, 9, 9) occurs in no mesh the fixture builds, so even one vertex restored from the
        // entry would be seen, including those that both sizes have.
        for (uint32_t v = 0; v < c.later; ++v)
            morphElements(s.position).write(v, vec3(9, 9, 9));
        cache.restore(second.kit.root(), false);
        for (uint32_t v = 0; v < c.later; ++v)
            EXPECT_EQ(MorphScene::at(s.position, v), vec3(9, 9, 9)) << v;
    }
}

TEST(MorphCache, CapturingOnLoadStopsAtAMeshOfTwoSources)
{
    // Nested, so that the depth-first visit meets them in this order.
    MorphScene scene;
    PNode* head = scene.addMesh({"head"});
    // The last value adds a second data source to the hat's instance, which is what ends the
    // capture.
    PNode* hat = scene.addMesh({"hat", 4, false, true, true}, head);
    scene.addMesh({"eyes"}, hat);
    CMorphCache cache;
    // The head was visited first, so its entry stays although the visit ends at the hat, its
    // child.
    cache.captureAll(scene.kit.root());
    EXPECT_NE(cache.find("head"), nullptr);
    EXPECT_EQ(cache.find("hat"), nullptr);
    EXPECT_EQ(cache.find("eyes"), nullptr) << "the visit ended";
    cache.restore(scene.kit.root(), false);
    EXPECT_EQ(cache.entryCount(), 3) << "a restore captures every mesh it meets";
}

TEST(MorphSource, SealFlagsTheBlocksForUpload)
{
    MorphScene scene;
    const paMorphStreams s = MorphScene::streams(scene.addMesh({"head"}));
    // Made dynamic beforehand, so that the check below shows sealing clears the mark and not just
    // that it was unset.
    s.position->getDataBlock()->setDynamic(true);
    // No render interface is passed, so what is tested is the state left on the blocks, with no
    // device involved.
    CMorphSource::seal(scene.kit.root(), nullptr);
    for (PRenderStream* stream : {s.position, s.normal, s.tangent}) {
        EXPECT_TRUE(stream->getDataBlock()->hasFlag(PRenderInterfaceBound::kDiscardLocalAfterBind));
        EXPECT_FALSE(stream->getDataBlock()->isDynamic());
    }
    // An edit clears the flag again, so the CPU copy is kept until the next seal.
    const std::vector<uint8_t> data = morphData("head", {{1, 0, 3, 0}}, {});
    CMorphTarget target;
    ASSERT_TRUE(target.create(data.data(), uint32_t(data.size()), false));
    // The delta for vertex 1 edits the position stream, whose flag is the one checked below.
    target.apply(scene.kit.root(), 1.0f, nullptr);
    EXPECT_FALSE(s.position->getDataBlock()->hasFlag(PRenderInterfaceBound::kDiscardLocalAfterBind));
}

} // namespace
