// Blend shapes: the blend in 512-vertex chunks on job queue 1 against a
// plain serial loop, the weights, and the scratch pad's entries and its
// three-slot file cache.
#include "game/charrender/blendshapes/paBlendShapeFile.h"
#include "game/charrender/blendshapes/paBlendShapeJob.h"
#include "tests/game/charrender/blend_shape_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvtest;

// --- the blend ---------------------------------------------------------------

class BlendShapeWorkers : public ::testing::TestWithParam<int32_t> {};

// The chunks cover vertices 0 to 511, 512 to 1023 and 1024 to 1299. In the middle one "Smile"
// contributes 512 to 699 and 900 to 1023, so its deltas have to be found partway into one range
// and again at the start of another. "BrowUp", from 500 to 1099, reaches into all three chunks.
TEST_P(BlendShapeWorkers, ChunkedEqualsSerial)
{
    // 1,300 vertices: chunks of 512, 512 and 276, with ranges across both
    // chunk boundaries and a shape with two ranges.
    const charpack::BlendShapeSet set =
        makeSet(1300, {makeShape("Smile", {{0, 700}, {900, 400}}, 1), makeShape("BrowUp", {{500, 600}}, 2),
                       makeShape("Jaw", {{0, 1300}}, 3)});
    PadFixture fixture(GetParam());
    fixture.addFile("head.blendshapes", charpack::writeBlendShapes(set));
    // The keys differ in case from the file's names and must still match. "jaw" lies under the
    // weight threshold, which is why the expected blend leaves that shape out.
    const WeightMap weights{{"smile", 0.5f}, {"BROWUP", -1.0f}, {"jaw", 0.0005f}};
    Destination destination(set.baseVertices.size());
    BlendShapeEntry* entry = fixture.acquire(destination, "head.blendshapes", &weights.map);
    ASSERT_NE(entry, nullptr);
    // One update is enough because the fake read is never in flight: the file arrives, the chunks
    // run and the entry is applied within this call.
    fixture.pad.update();

    ASSERT_TRUE(entry->applied);
    EXPECT_FALSE(entry->failed);
    // The names' texts order the shapes: "BROWUP" before "smile".
    const std::vector<uint8_t> expected = serialBlend(set, {{&set.shapes[1], -1.0f}, {&set.shapes[0], 0.5f}});
    // Makes sure the weights really change the vertices; otherwise a pad that merely copied the
    // base data would pass the next check.
    EXPECT_NE(expected, set.baseVertices);
    EXPECT_EQ(destination.region(), expected);
    // Chunks that work out their bounds wrongly could write past the region, which the comparison
    // above would not notice.
    EXPECT_TRUE(destination.guardsIntact());
    EXPECT_EQ(fixture.pad.getChunkJobsPushed(), 3u) << "1,300 vertices are three jobs of up to 512";
    CJobQueue* queue = fixture.jobs->getDefaultJobQueue(1);
    // A tag that stayed allocated would be lost to later blends, and so would a job not returned
    // to the pool, checked below.
    for (int32_t tag = 1; tag < CJobQueue::kTagCount; ++tag)
        EXPECT_EQ(queue->getTagWord(tag), 0) << "tag " << tag << " was left allocated";
    EXPECT_EQ(fixture.jobs->getFreeJobCount(), fixture.jobs->getPoolSize());
}

// One worker runs the chunks one after another, while four may run them at the same time, so a
// dependence between chunks would show as a difference.
INSTANTIATE_TEST_SUITE_P(Pools, BlendShapeWorkers, ::testing::Values(1, 4));

// Once the job manager is closed (shut-down) pushes are ignored; the blend
// still happens, on the calling thread.
TEST(BlendShape, AClosedQueueBlendsOnTheCallingThread)
{
    const charpack::BlendShapeSet set = makeSet(600, {makeShape("Smile", {{100, 500}}, 4)});
    PadFixture fixture;
    // The queue is closed before the pad sees any work, so the blend of 600 vertices, normally two
    // chunk jobs, has nobody else to run it.
    fixture.jobs->close();
    fixture.addFile("head.blendshapes", charpack::writeBlendShapes(set));
    const WeightMap weights{{"Smile", 0.75f}};
    Destination destination(set.baseVertices.size());
    fixture.acquire(destination, "head.blendshapes", &weights.map);
    fixture.pad.update();
    EXPECT_EQ(destination.region(), serialBlend(set, {{&set.shapes[0], 0.75f}}));
    // The counter covers only jobs that went to the queue, so zero together with the right result
    // shows the blend ran directly.
    EXPECT_EQ(fixture.pad.getChunkJobsPushed(), 0u);
}

// The kernel checks the shapes against the file it is given: a shape whose
// deltas run past the file's end leaves the chunk as it was.
TEST(BlendShape, AJobWhoseShapeLeavesItsFileWritesNothing)
{
    const charpack::BlendShapeSet set = makeSet(8, {uniformShape("Lip", 8, 1.0f, 0.0f, 0.0f)});
    const std::vector<uint8_t> bytes = charpack::writeBlendShapes(set);
    paBlendShapeFile file;
    ASSERT_TRUE(file.open(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager jobs(configs, 64, 16);
    const paBlendShapeInfo info = file.shape(0);
    // The first offset leaves 100 bytes before the file's end where 8 deltas of 28 bytes need 224.
    // The second is the right one and serves as a control: the same job then blends, so the
    // untouched chunk can only come from the bad offset.
    for (const int32_t deltaOffset : {int32_t(bytes.size()) - 100, info.deltaOffset}) {
        SCOPED_TRACE(deltaOffset);
        paBlendShapeJobParams params{0, 8, 1, kStride, 0};
        paBlendShapeActive active{1.0f, deltaOffset, info.firstRange, info.rangeCount};
        std::vector<uint8_t> chunk = set.baseVertices;
        CJob* job = jobs.createJob();
        job->setType(&g_blendShapeJobType);
        // The kernel gets the file's address and size, and it needs the size to tell whether a
        // shape's deltas still lie inside.
        job->addParam(reinterpret_cast<paJobWord>(file.data()));
        job->addParam(file.size());
        job->addInput(&params, int32_t(sizeof(params)));
        job->addInput(&active, int32_t(sizeof(active)));
        job->addInput(const_cast<uint8_t*>(file.ranges()), file.rangeTotal() * paBlendShapeFile::kRangeSize);
        // The chunk goes in as an input and comes back as the output in the same memory, so the
        // blend works in place on what the vector holds.
        job->addInput(chunk.data(), int32_t(chunk.size()));
        job->addOutput(chunk.data(), int32_t(chunk.size()));
        jobs.getDefaultJobQueue(1)->pushJob(job, 0);
        // The chunk is compared straight after this, so the job must have finished by the time
        // deleteJob returns. The parameters and the chunk are locals and must live until then.
        jobs.deleteJob(job);
        EXPECT_EQ(chunk, deltaOffset == info.deltaOffset ? serialBlend(set, {{&set.shapes[0], 1.0f}}) : set.baseVertices);
    }
}

TEST(BlendShape, JobTypeIsRegisteredNativeOnly)
{
    // Job types can be looked up by name only after registration. The lookup must give back the
    // very object the pad uses, not a copy.
    paJobType::registerAll();
    EXPECT_EQ(paJobType::find("BlendShape_job_"), &g_blendShapeJobType);
    EXPECT_FALSE(g_blendShapeJobType.isScriptPushable());
}

// A weight counts only strictly beyond +-0.001.
TEST(BlendShape, WeightThreshold)
{
    const struct {
        float weight;
        // The limit itself, 0.001, does not count on either side of zero, while 0.0011 does.
        // Between 1 and 2 halves lie about 0.00098 apart, so even this small weight on a move of
        // 1.0 shifts such a coordinate by at least one step.
        bool applies;
    } cases[] = {{0.001f, false}, {-0.001f, false}, {0.0f, false}, {0.0011f, true}, {-0.0011f, true}, {1.0f, true}};
    const charpack::BlendShapeSet set = makeSet(40, {uniformShape("Cheeks", 40, 1.0f, 0.0f, 0.0f)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        // Every weight gets a fresh pad, so no cached file or earlier entry can affect the result.
        PadFixture fixture;
        fixture.addFile("face.blendshapes", charpack::writeBlendShapes(set));
        const WeightMap weights{{"Cheeks", c.weight}};
        Destination destination(set.baseVertices.size());
        fixture.acquire(destination, "face.blendshapes", &weights.map);
        fixture.pad.update();
        EXPECT_EQ(destination.region(), c.applies ? serialBlend(set, {{&set.shapes[0], c.weight}}) : set.baseVertices);
    }
}

TEST(BlendShape, AKeyAppliesEveryShapeOfItsNameInAnyCase)
{
    const charpack::BlendShapeSet set =
        makeSet(16, {uniformShape("Brow", 16, 1.0f, 0.0f, 0.0f), uniformShape("other", 16, 0.0f, 0.0f, 1.0f),
                     uniformShape("BROW", 16, 0.0f, 1.0f, 0.0f)});
    PadFixture fixture;
    fixture.addFile("brow.blendshapes", charpack::writeBlendShapes(set));
    // The key matches the first and the third shape although all three spellings differ. "other"
    // would move z, so applying it by mistake would show.
    const WeightMap weights{{"bRoW", 0.5f}};
    Destination destination(set.baseVertices.size());
    fixture.acquire(destination, "brow.blendshapes", &weights.map);
    fixture.pad.update();
    // Both matching shapes get the full weight of 0.5, in the order they have in the file; it is
    // not shared out between them.
    EXPECT_EQ(destination.region(), serialBlend(set, {{&set.shapes[0], 0.5f}, {&set.shapes[2], 0.5f}}));
}

// --- the scratch pad -----------------------------------------------------------

TEST(ScratchPad, AnEntryWithoutActiveWeightsCopiesTheBaseData)
{
    const charpack::BlendShapeSet set = makeSet(30, {uniformShape("Nose", 30, 1.0f, 1.0f, 1.0f)});
    // Neither key has an effect: the first is under the threshold and the second names a shape the
    // file lacks. The second pass gives no map at all and must end the same way.
    const WeightMap ignored{{"Nose", 0.0005f}, {"missing", 1.0f}};
    for (const paBlendWeightMap* weights : {&ignored.map, static_cast<const paBlendWeightMap*>(nullptr)}) {
        PadFixture fixture;
        fixture.addFile("nose.blendshapes", charpack::writeBlendShapes(set));
        // A destination larger than the base data keeps the rest as read.
        Destination destination(set.baseVertices.size() + 48);
        BlendShapeEntry* entry = fixture.acquire(destination, "nose.blendshapes", weights);
        fixture.pad.update();
        ASSERT_TRUE(entry->applied);
        std::vector<uint8_t> expected = set.baseVertices;
        // The 48 extra bytes are room for two more vertices. The pad copies only as much as the
        // base data holds and leaves this tail alone.
        expected.resize(expected.size() + 48, Destination::kVboByte);
        EXPECT_EQ(destination.region(), expected);
        EXPECT_TRUE(destination.guardsIntact());
    }
}

TEST(ScratchPad, TheBlendWaitsForTheVertexRead)
{
    const charpack::BlendShapeSet set = makeSet(8, {uniformShape("Lip", 8, 0.5f, 0.0f, 0.0f)});
    PadFixture fixture;
    fixture.addFile("lip.blendshapes", charpack::writeBlendShapes(set));
    const WeightMap weights{{"Lip", 1.0f}};
    Destination destination(set.baseVertices.size());
    // The fake vertex read writes here and not into the destination, which is already filled. What
    // counts is that the read is still running.
    uint8_t vbo[1];
    BlendShapeEntry* entry =
        fixture.acquire(destination, "lip.blendshapes", &weights.map, fixture.vertexRead("lip.vbo", 3, vbo));
    fixture.pad.update();
    fixture.pad.update();
    // After two updates the read that lasts three polls is still in flight. The file is already
    // loaded, so the vertex read alone holds the entry back. Blending now would let the read
    // overwrite the result.
    EXPECT_FALSE(entry->applied);
    EXPECT_TRUE(destination.untouched());
    EXPECT_TRUE(fixture.record("lip.blendshapes")->loaded);
    fixture.pad.update();
    fixture.pad.update();
    ASSERT_TRUE(entry->applied);
    EXPECT_EQ(destination.region(), serialBlend(set, {{&set.shapes[0], 1.0f}}));
    // Applied: the entry gave its file back, which stays cached.
    EXPECT_EQ(entry->file, nullptr);
    EXPECT_EQ(fixture.record("lip.blendshapes")->refCount, 0);
    // A slot of 0 or more means the bytes are still cached, so another entry for this file needs
    // no new read.
    EXPECT_GE(fixture.record("lip.blendshapes")->slot, 0);
}

TEST(ScratchPad, AFailedVertexReadIsNeverApplied)
{
    const charpack::BlendShapeSet set = makeSet(8, {uniformShape("Lip", 8, 0.5f, 0.0f, 0.0f)});
    PadFixture fixture;
    fixture.addFile("lip.blendshapes", charpack::writeBlendShapes(set));
    const WeightMap weights{{"Lip", 1.0f}};
    Destination destination(set.baseVertices.size());
    uint8_t vbo[1];
    BlendShapeEntry* entry = fixture.acquire(destination, "lip.blendshapes", &weights.map,
                                             fixture.vertexRead("lip.vbo", 0, vbo, kBlobCancelled));
    // The read has already ended as cancelled, so waiting longer changes nothing; the updates give
    // the pad several chances to apply the entry by mistake.
    for (int i = 0; i < 4; ++i)
        fixture.pad.update();
    EXPECT_FALSE(entry->applied);
    EXPECT_TRUE(destination.untouched());
    // An entry that was never applied keeps its reference on the file. Releasing it is what lets
    // the file leave the cache later.
    fixture.pad.releaseEntry(entry);
    EXPECT_EQ(fixture.pad.getEntriesInUse(), 0);
    EXPECT_EQ(fixture.record("lip.blendshapes")->refCount, 0);
}

TEST(ScratchPad, TwoEntriesOfOneFileShareOneSlotAndOneRead)
{
    const charpack::BlendShapeSet set = makeSet(12, {uniformShape("Ear", 12, 0.25f, 0.0f, 0.0f)});
    PadFixture fixture;
    // The read stays in flight for five polls, so the second entry arrives while the first is
    // still waiting for the same file.
    fixture.addFile("ear.blendshapes", charpack::writeBlendShapes(set), 5);
    const WeightMap weights{{"Ear", 1.0f}};
    Destination left(set.baseVertices.size()), right(set.baseVertices.size());
    BlendShapeEntry* a = fixture.acquire(left, "ear.blendshapes", &weights.map);
    BlendShapeEntry* b = fixture.acquire(right, "ear.blendshapes", &weights.map);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->file, b->file);
    // Each entry counts for itself, so the file stays until both have been applied or released.
    EXPECT_EQ(a->file->refCount, 2);
    fixture.pad.update();
    EXPECT_FALSE(a->applied) << "applied before its file arrived";
    EXPECT_FALSE(fixture.pad.isIdle());
    // The bound on the loop turns a file that never arrives into a failed check instead of a test
    // that hangs.
    for (int i = 0; i < 4 && !(a->applied && b->applied); ++i)
        fixture.pad.update();
    EXPECT_TRUE(fixture.pad.isIdle());
    EXPECT_EQ(fixture.blobs.requests(), 1);
    int32_t holders = 0;
    // Counts the slots in use. Two would mean the same file had been cached once for each entry.
    for (int32_t i = 0; i < fixture.pad.getSlotCount(); ++i)
        holders += fixture.pad.getSlot(i).record != nullptr;
    EXPECT_EQ(holders, 1);
    const std::vector<uint8_t> expected = serialBlend(set, {{&set.shapes[0], 1.0f}});
    EXPECT_EQ(left.region(), expected);
    EXPECT_EQ(right.region(), expected);
}

TEST(ScratchPad, TheSameDestinationReusesItsEntry)
{
    const charpack::BlendShapeSet set = makeSet(4, {uniformShape("Chin", 4, 0.5f, 0.0f, 0.0f)});
    PadFixture fixture;
    fixture.addFile("a.blendshapes", charpack::writeBlendShapes(set));
    fixture.addFile("b.blendshapes", charpack::writeBlendShapes(set));
    Destination destination(set.baseVertices.size());
    const WeightMap first{{"Chin", 1.0f}}, second{{"Chin", -1.0f}};
    BlendShapeEntry* entry = fixture.acquire(destination, "a.blendshapes", &first.map);
    // An entry is found by its destination, so a second request for the same memory replaces the
    // first even though the file and the weights differ. Two entries would both write to the same
    // region.
    EXPECT_EQ(fixture.acquire(destination, "b.blendshapes", &second.map), entry);
    EXPECT_EQ(fixture.pad.getEntriesInUse(), 1);
    // The reference moves with the request: a's file is given up and b's is taken, so a can be
    // evicted before it was ever applied.
    EXPECT_EQ(fixture.record("a.blendshapes")->refCount, 0);
    EXPECT_EQ(fixture.record("b.blendshapes")->refCount, 1);
    // The weights are the second request's own. Only -1.0 is used in the blend, with nothing left
    // of the earlier 1.0.
    ASSERT_EQ(entry->weights.getCount(), 1);
    EXPECT_EQ(entry->weights.find(paString::fromCString("Chin"))->value, -1.0f);
    fixture.pad.update();
    EXPECT_EQ(destination.region(), serialBlend(set, {{&set.shapes[0], -1.0f}}));
}

// Three slots: a fourth file waits while the first three are referenced;
// once some are not, it takes the least recently used slot and every other
// unreferenced, finished file leaves the cache with it.
TEST(ScratchPad, AFourthFileWaitsForASlotThenTheUnreferencedLeave)
{
    const charpack::BlendShapeSet set = makeSet(6, {uniformShape("Eye", 6, 0.5f, 0.0f, 0.0f)});
    PadFixture fixture;
    const WeightMap weights{{"Eye", 1.0f}};
    const char* names[4] = {"a.blendshapes", "b.blendshapes", "c.blendshapes", "d.blendshapes"};
    for (const char* name : names)
        fixture.addFile(name, charpack::writeBlendShapes(set));
    std::vector<std::unique_ptr<Destination>> destinations;
    BlendShapeEntry* entries[4];
    // One buffer per read, declared outside the loop because the reads are still in flight when
    // the loop ends.
    uint8_t vbo[3][1];
    for (int i = 0; i < 3; ++i) {
        destinations.push_back(std::make_unique<Destination>(set.baseVertices.size()));
        // Vertex reads that stay in flight keep the entries, and their files'
        // references, alive.
        entries[i] = fixture.acquire(*destinations.back(), names[i], &weights.map,
                                     fixture.vertexRead(std::string("v") + char('0' + i), 1000000, vbo[i]));
    }
    // The three files load although their entries cannot be applied yet, so all three slots are
    // now taken and referenced.
    fixture.pad.update();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fixture.record(names[i])->loaded) << names[i];
    destinations.push_back(std::make_unique<Destination>(set.baseVertices.size()));
    // This entry has no vertex read, so the missing slot is the only reason it can be held back.
    entries[3] = fixture.acquire(*destinations.back(), names[3], &weights.map);
    const int requests = fixture.blobs.requests();
    for (int i = 0; i < 3; ++i)
        fixture.pad.update();
    // A slot of -1 means the file has a record but no memory to be read into, so no request may be
    // made yet.
    EXPECT_EQ(fixture.record(names[3])->slot, -1);
    EXPECT_EQ(fixture.blobs.requests(), requests) << "d was read without a slot";
    EXPECT_FALSE(entries[3]->applied);

    // The slot number is saved now because the record of b disappears when it is evicted.
    const int32_t slotOfB = fixture.record(names[1])->slot;
    // Both become unreferenced while a keeps its entry. The slot of b was used longer ago than
    // that of c, so that is the one d should get.
    fixture.pad.releaseEntry(entries[1]);
    fixture.pad.releaseEntry(entries[2]);
    fixture.pad.update();
    EXPECT_EQ(fixture.record(names[1]), nullptr);
    // Nobody needed c's slot, yet the file leaves in the same update because nothing refers to it.
    EXPECT_EQ(fixture.record(names[2]), nullptr);
    ASSERT_NE(fixture.record(names[0]), nullptr);
    EXPECT_GE(fixture.record(names[0])->slot, 0);
    EXPECT_EQ(fixture.record(names[3])->slot, slotOfB) << "d took the least recently used slot";
    EXPECT_TRUE(entries[3]->applied);
    EXPECT_EQ(destinations[3]->region(), serialBlend(set, {{&set.shapes[0], 1.0f}}));
    // Applied, d is unreferenced too; a stays while its entry lives.
    EXPECT_TRUE(fixture.pad.evictOne());
    // Being applied gave back d's reference, so d was the only file evictOne could take; the next
    // call finds only a, whose entry is still waiting.
    EXPECT_EQ(fixture.record(names[3]), nullptr);
    EXPECT_FALSE(fixture.pad.evictOne()) << "a is referenced";
}

TEST(ScratchPad, EvictOneTakesTheOldestUnreferencedFinishedFile)
{
    const charpack::BlendShapeSet set = makeSet(6, {uniformShape("Eye", 6, 0.5f, 0.0f, 0.0f)});
    PadFixture fixture;
    // Fifty polls outlast this test, so the file's read is still running at every check.
    fixture.addFile("slow.blendshapes", charpack::writeBlendShapes(set), 50);
    fixture.addFile("old.blendshapes", charpack::writeBlendShapes(set));
    fixture.addFile("new.blendshapes", charpack::writeBlendShapes(set));
    Destination d0(set.baseVertices.size()), d1(set.baseVertices.size()), d2(set.baseVertices.size());
    BlendShapeEntry* slow = fixture.acquire(d0, "slow.blendshapes", nullptr);
    fixture.acquire(d1, "old.blendshapes", nullptr);
    fixture.acquire(d2, "new.blendshapes", nullptr);
    // The two quick files are loaded and their entries applied, which drops their references and
    // makes both candidates. "old" was asked for before "new", so it has to go first.
    fixture.pad.update();
    // A file whose read still runs is never evicted, referenced or not.
    fixture.pad.releaseEntry(slow);
    // Releasing the entry does not end the read. The pad stays busy, and the slot has to stay put
    // because the read is still writing into it.
    EXPECT_FALSE(fixture.pad.isIdle());
    EXPECT_TRUE(fixture.pad.evictOne());
    EXPECT_EQ(fixture.record("old.blendshapes"), nullptr);
    EXPECT_TRUE(fixture.pad.evictOne());
    EXPECT_EQ(fixture.record("new.blendshapes"), nullptr);
    EXPECT_FALSE(fixture.pad.evictOne());
    // Two files are gone and the third is unreferenced, yet evictOne refuses it and its record
    // remains.
    EXPECT_NE(fixture.record("slow.blendshapes"), nullptr);
}

TEST(ScratchPad, EntriesAndRecordsRunOutWithoutFailingTheProgram)
{
    const charpack::BlendShapeSet set = makeSet(2, {});
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager jobs(configs, 64, 16);
    tvtest::FakeBlobSource blobs;
    ScratchPad pad;
    // Three slots but only two entries and two file records, so in this test those run out before
    // the slots do.
    ASSERT_TRUE(pad.init(1024, 4096, 3, 2, &blobs, &jobs));
    uint8_t regions[3][48];
    // Two records, both referenced: a third file finds none.
    EXPECT_NE(pad.acquireEntry(regions[0], 48, paString::fromCString("x"), nullptr, kNoVertexRead), nullptr);
    EXPECT_NE(pad.acquireEntry(regions[1], 48, paString::fromCString("y"), nullptr, kNoVertexRead), nullptr);
    // Both records are referenced and cannot be reused, so the request is refused with null and
    // the program goes on.
    EXPECT_EQ(pad.acquireEntry(regions[2], 48, paString::fromCString("z"), nullptr, kNoVertexRead), nullptr);
    // Two entries: a third destination of a cached file finds none.
    EXPECT_EQ(pad.acquireEntry(regions[2], 48, paString::fromCString("x"), nullptr, kNoVertexRead), nullptr);
    EXPECT_EQ(pad.getEntriesInUse(), 2);
    // The refused request for "x" found the file's record but no free entry. It must give back any
    // reference it took, or the file could never be evicted.
    EXPECT_EQ(pad.findRecord(paString::fromCString("x"))->refCount, 1);
    pad.dispose();
}

// Through the pad a damaged or unreadable file leaves the destination as
// its vertex read wrote it, and the entry is marked failed.
TEST(ScratchPad, ADamagedFileLeavesTheVertexDataAlone)
{
    const charpack::BlendShapeSet set = damagedSet();
    const WeightMap weights{{"A", 1.0f}, {"B", 1.0f}};
    struct Case {
        const char* what;
        std::function<void(PadFixture&)> add;
        int32_t destinationSize;
    };
    const int32_t size = int32_t(set.baseVertices.size());
    const std::vector<Case> cases = {
        {"a range past the vertices",
         [&](PadFixture& f) {
             charpack::BlendShapeLayout layout;
             std::vector<uint8_t> bytes = charpack::writeBlendShapes(set, &layout);
             // The first range now claims 40 of 32 vertices. Its start is still valid, so only a
             // check of where it ends can catch it.
             putInt(bytes, size_t(layout.ranges) + 4, 40);
             f.addFile("f.blendshapes", bytes);
         },
         size},
        {"a failed read", [&](PadFixture& f) { f.addFile("f.blendshapes", charpack::writeBlendShapes(set), 1, kBlobCancelled); },
         size},
        {"a missing file", [](PadFixture&) {}, size},
        {"base data larger than the destination",
         [&](PadFixture& f) { f.addFile("f.blendshapes", charpack::writeBlendShapes(set)); }, size - kStride},
        {"a file larger than its slot",
         [&](PadFixture& f) {
             std::vector<uint8_t> bytes = charpack::writeBlendShapes(set);
             // The zeros follow a well-formed file, so nothing but its size, 8192 bytes against a
             // slot of 4096, is wrong with it.
             bytes.resize(8192, 0);
             f.addFile("f.blendshapes", bytes);
         },
         size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The small slot is what makes the last case too large; the undamaged file fits into it.
        PadFixture fixture(1, 4096);
        c.add(fixture);
        Destination destination(size_t(c.destinationSize));
        BlendShapeEntry* entry = fixture.acquire(destination, "f.blendshapes", &weights.map);
        // Three updates leave time for the case whose read fails only after one poll.
        for (int i = 0; i < 3; ++i)
            fixture.pad.update();
        // A bad file still finishes its entry: applied ends the waiting and failed tells why
        // nothing was blended. With a failed vertex read, by contrast, the entry is never applied.
        EXPECT_TRUE(entry->applied);
        EXPECT_TRUE(entry->failed);
        EXPECT_TRUE(destination.untouched());
        EXPECT_TRUE(destination.guardsIntact());
    }
}

TEST(ScratchPad, DisposeWaitsForAReadStillWritingIntoItsSlot)
{
    const charpack::BlendShapeSet set = makeSet(4, {});
    PadFixture fixture;
    fixture.addFile("late.blendshapes", charpack::writeBlendShapes(set), 5);
    Destination destination(set.baseVertices.size());
    fixture.acquire(destination, "late.blendshapes", nullptr);
    // This update starts the read, which the fake source keeps in flight for five polls, so
    // dispose meets a slot that is still being written.
    fixture.pad.update();
    ASSERT_FALSE(fixture.pad.isIdle());
    const int polls = fixture.blobs.polls();
    // The slots' memory goes away here, so dispose has to keep polling until the read is over;
    // otherwise it would write into freed memory. The fixture's destructor calls dispose again on
    // the emptied pad.
    fixture.pad.dispose();
    // Most of the five polls are still to come after one update, so at least four more show that
    // dispose waited for the read and did not just look once.
    EXPECT_GT(fixture.blobs.polls(), polls + 3) << "the read was not awaited";
    EXPECT_EQ(fixture.pad.getEntriesInUse(), 0);
    EXPECT_EQ(fixture.pad.getSlotCount(), 0);
}

} // namespace
