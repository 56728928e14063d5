// The compression queue's pacing (one item started per step, finished at
// the next, the last item moving to the front), its refusals, and the
// compressor's map targets and its scripts' side.
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Queue = CCricketCharacterTextureCompressionQueue;

// A client that records what the queue asks of it into a shared log.
struct LoggingClient final : CTextureCompressionClient {
    // The log and the target are borrowed. Clients in one test share a log, so its entries show
    // the order across clients, and it must outlive them all.
    LoggingClient(std::string clientName, std::vector<std::string>* sharedLog, CTexture2* drawnInto)
        : name(std::move(clientName)), log(sharedLog), target(drawnInto)
    {
    }
    bool beginCompression(PRenderInterface*, int32_t kind, CTexture2** source, CTexture2** out) override
    {
        // Logged before the target is handed out, so a client with a null target still records
        // that the queue asked it.
        log->push_back("begin " + name + std::to_string(kind));
        *source = target;
        *out = target;
        // True even when the target is null: the test of a client without a target therefore rests
        // on the null pointers, not on a refusal here.
        return true;
    }
    void onCompressionComplete(int32_t kind) override { log->push_back("done " + name + std::to_string(kind)); }
    std::string name;
    std::vector<std::string>* log;
    CTexture2* target;
};

// Any non-null texture pointer marks the item in progress; the queue only
// tests and hands it back.
CTexture2* marker() { return reinterpret_cast<CTexture2*>(uintptr_t(0x1000)); }

// Step 1 begins P. Step 2 finishes P, moves the last item R to the front and begins it. Step 3
// finishes R and begins Q, and step 4 finishes Q.
TEST(CompressionQueue, CompletesPQRAsPRQAndIgnoresADuplicatePair)
{
    CCricketCharacterTextureCompressor compressor(nullptr, nullptr, nullptr, nullptr);
    Queue queue(&compressor, 8);
    std::vector<std::string> log;
    LoggingClient p("P", &log, marker()), q("Q", &log, marker()), r("R", &log, marker());
    EXPECT_TRUE(queue.add(&p, 0));
    EXPECT_TRUE(queue.add(&q, 0));
    EXPECT_TRUE(queue.add(&r, 0));
    // True here means that the pair is queued, not that an item was added; the count below stays
    // at 3.
    EXPECT_TRUE(queue.add(&p, 0));
    EXPECT_EQ(queue.count(), 3) << "the same client and kind queue once";
    // Four steps are enough for three items, so the last two run on an empty queue and must log
    // nothing.
    for (int32_t step = 0; step < 6; ++step)
        queue.step(nullptr);
    const std::vector<std::string> want = {"begin P0", "done P0", "begin R0", "done R0", "begin Q0", "done Q0"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_FALSE(queue.inProgress());
    // Both flags must be down once the queue is empty, or the next item would meet a compressor
    // that still looks busy or finished.
    EXPECT_FALSE(compressor.started);
    EXPECT_FALSE(compressor.done);
}

TEST(CompressionQueue, OneStartAndOneFinishPerStep)
{
    CCricketCharacterTextureCompressor compressor(nullptr, nullptr, nullptr, nullptr);
    Queue queue(&compressor, 4);
    std::vector<std::string> log;
    LoggingClient a("A", &log, marker());
    queue.add(&a, 1);
    queue.add(&a, 2); // the same client with another kind is another item
    EXPECT_EQ(queue.count(), 2);
    queue.step(nullptr);
    EXPECT_TRUE(queue.inProgress());
    EXPECT_TRUE(compressor.started);
    EXPECT_EQ(log, (std::vector<std::string>{"begin A1"}));
    queue.step(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"begin A1", "done A1", "begin A2"}));
    EXPECT_EQ(queue.count(), 1) << "the finished item left; the next is in progress";
    // This step finishes A2 and the following one finds the queue empty, so the log stays at four
    // entries: two begins and two completions.
    queue.step(nullptr);
    queue.step(nullptr);
    EXPECT_EQ(log.size(), 4u) << "an empty queue starts nothing";
}

// A null target leaves nothing in progress, so the item keeps its place and each of the three
// steps asks the client again.
TEST(CompressionQueue, AClientThatGivesNoTargetIsStartedAgainAndNeverCompleted)
{
    CCricketCharacterTextureCompressor compressor(nullptr, nullptr, nullptr, nullptr);
    Queue queue(&compressor, 2);
    std::vector<std::string> log;
    LoggingClient none("N", &log, nullptr);
    queue.add(&none, 0);
    for (int32_t step = 0; step < 3; ++step)
        queue.step(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"begin N0", "begin N0", "begin N0"}));
    EXPECT_EQ(queue.count(), 1);
}

TEST(CompressionQueue, AFullQueueRefusesAndAQueueWithoutCompressorWaits)
{
    CCricketCharacterTextureCompressor compressor(nullptr, nullptr, nullptr, nullptr);
    Queue queue(&compressor, 2);
    std::vector<std::string> log;
    LoggingClient a("A", &log, marker());
    EXPECT_TRUE(queue.add(&a, 0));
    EXPECT_TRUE(queue.add(&a, 1));
    // Kind 2 makes a new pair, so the refusal comes from the capacity of 2 and not from the check
    // for duplicates.
    EXPECT_FALSE(queue.add(&a, 2));
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.capacity(), 2);

    // The client also waits in the first queue, but that one is never stepped, so an entry in the
    // log could only come from this queue.
    Queue orphan(nullptr, 2);
    orphan.add(&a, 0);
    orphan.step(nullptr);
    EXPECT_EQ(log.size(), 0u) << "nothing starts without a compressor to pace it";
}

TEST(CompressionQueue, CompressorMakesMipMappedTargetsOfTheWorkSize)
{
    tvtest::render::SceneKit kit("compressorKit");
    tvtest::render::HeadlessBackEnd gpu;
    paTextureManager textures(nullptr, nullptr, nullptr, nullptr, gpu.device());
    // A source's work targets only need a pack's manager; no atlas is read.
    CTexturePack* pack = textures.loadPack("characters/none.texpack");
    {
        // The inner scope ends the source and the compressors before the pack they draw on is
        // unloaded.
        CCricketCharacterTextureSource source(nullptr, pack, nullptr, 128);
        CCricketCharacterTextureCompressor compressor(&textures, nullptr, nullptr, &source);
        CTexture2* map = compressor.createTarget("player1_skin");
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getWidth(), 128);
        EXPECT_EQ(map->getHeight(), 128);
        EXPECT_TRUE(map->isRenderTarget());
        EXPECT_TRUE(map->isMipMapped());
        EXPECT_EQ(map->getFormat(), 0);
        CTexture2* again = compressor.createTarget("player1_skin");
        EXPECT_EQ(again, map) << "a known name gives the existing texture";
        EXPECT_EQ(map->getRefCount(), 2);
        // Each successful createTarget call took a reference, the second one on the same texture,
        // so two unloads are needed to balance them.
        again->unload();
        map->unload();
        compressor.dispose();
        CCricketCharacterTextureCompressor sourceless(&textures, nullptr, nullptr, nullptr);
        // The size of a target comes from the source (128 above), so without a source there is
        // nothing to create and the result is null.
        EXPECT_EQ(sourceless.createTarget("x"), nullptr);
    }
    pack->unload();
}

} // namespace
