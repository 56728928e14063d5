// Animation sets through their manager, and the provider: lazy registration,
// names, handles across slot reuse, removal, the master skeleton's channel
// maps, events by name; the checks that refuse corrupt set blobs.
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/text/paHash.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/fuzz/anim_set_input.h"
#include "tests/support/corpus.h"
#include "tests/support/fake_blob_source.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using animtest::clip;

// Runs animation sets packed in memory through their manager and a provider, then checks metadata
// and the refusal of damaged blobs. load() puts a packed set into a fake source and returns an
// object that reads as empty until loader.update() has delivered it. Provider lookups register a
// set once it and the master, the first set added, are loaded. The metadata and corruption tests
// skip the manager and work on the bytes of writeSet, finding fields through the SetLayout it
// fills. The fuzz corpus and the hand-run writer of its seeds come last.
class AnimProvider : public testing::Test {
protected:
    // load() casts what the manager returns to CAnimationSet, which holds because the manager
    // makes its objects with this factory.
    AnimProvider() { loader.setObjectFactory(&CAnimationSet::create); }
    // The body runs before the members are destroyed, so the loader is still there to take its
    // sets back. A test that unloads a set itself has to take it out of loaded, or it would be
    // unloaded twice.
    ~AnimProvider() override
    {
        for (CIBlob* set : loaded)
            loader.unload(set);
    }
    // The set comes back before its bytes have arrived; the caller has to run loader.update(). A
    // larger polls delays the arrival: one update delivers a set with 0, while one with 3 is still
    // pending.
    CAnimationSet* load(const char* name, const animblob::Set& description, int polls = 0)
    {
        source.add(name, {animblob::writeSet(description), {}, polls});
        CIBlob* object = loader.load(name);
        loaded.push_back(object);
        return static_cast<CAnimationSet*>(object);
    }

    // The loader keeps pointers to the source and the notifier, so both are declared before it.
    // Members are destroyed in reverse order, which ends the loader first.
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"anim provider test"};
    CAnimationManager loader{&source, &notifier};
    std::vector<CIBlob*> loaded;
};

TEST_F(AnimProvider, LookupsRegisterOnceTheSetHasLoaded)
{
    // Two polls keep the set pending during the lookups below, which must answer as if it were
    // empty and must not remember that answer: the same name is found after the load.
    CAnimationSet* set = load("base", animtest::set({clip("walk", 1.0f), clip("idle", 0.5f)}), 2);
    CAnimationProvider provider;
    provider.addAnimationSet(set);
    EXPECT_EQ(set->getAnimationCount(), 0) << "an unloaded set reads as empty";
    EXPECT_EQ(set->getAnimationName(0), nullptr);
    EXPECT_EQ(provider.getAnimationHandle("walk"), -1) << "still loading";
    while (!set->isLoaded())
        loader.update();
    const int32_t walk = provider.getAnimationHandle("walk");
    ASSERT_GE(walk, 0);
    // A handle has the clip index in its low 11 bits, the generation in bit 11 and the slot from
    // bit 12 up. Clip 0 of slot 0 in generation 1 is therefore 2048.
    EXPECT_EQ(walk, 0 | (1 << 11)) << "clip 0, slot 0, generation 1";
    EXPECT_EQ(provider.getAnimationHandle("WALK"), walk) << "names are case-blind";
    EXPECT_EQ(provider.getAnimationByName("Idle"), set->getAnimationByIndex(1));
    EXPECT_STREQ(provider.getAnimationName(walk), "walk");
    EXPECT_EQ(provider.getNameHashByHandle(walk), fnv1aHashLower("walk"));
    // 12345 is 3 * 4096 + 57, so it points at slot 3, and this provider has a set in slot 0 alone.
    EXPECT_EQ(provider.getNameHashByHandle(12345), 0u) << "an unregistered handle gives 0";
    // Name ids count from 1 while node indices count from 0: root is name 1 here and node 0 in the
    // channel map below. The skeleton has three names, so id 4 is the first one past the end.
    EXPECT_STREQ(provider.getNodeName(1), "root");
    EXPECT_EQ(provider.getNodeName(4), nullptr);
    EXPECT_FLOAT_EQ(provider.getAnimationDuration("idle"), 0.5f);
    EXPECT_EQ(provider.getAnimationDuration("run"), 0.0f);
    EXPECT_EQ(set->getAnimationIndex("IDLE"), 1);
    EXPECT_EQ(set->getNodeIndex("Spine"), 1);

    // The master's own clip maps each channel to its skeleton slot and node.
    const paChannelMap* map = provider.getChannelMap(walk);
    ASSERT_TRUE(map);
    // The fixture's clip keys root's translation and spine's rotation and nothing else. Pose slots
    // run through the nodes in order: root takes slots 0 to 2 for its three kinds, which puts
    // spine's rotation at 3.
    ASSERT_EQ(map->keyedCount, 2);
    EXPECT_EQ(map->keyedPoseSlots[0], 1) << "root's translation is skeleton channel 1";
    EXPECT_EQ(map->keyedNodes[0], 0);
    EXPECT_EQ(map->keyedPoseSlots[1], 3) << "spine's rotation";
    EXPECT_EQ(map->keyedNodes[1], 1);
}

TEST_F(AnimProvider, LaterSetsWinNamesAndRemovalKeepsThem)
{
    CAnimationSet* base = load("base", animtest::set({clip("idle", 1.0f), clip("walk", 1.0f)}));
    // "tail" is no node of the master: its channels map to -1.
    animblob::Clip tailed = clip("idle", 2.0f);
    // channels[1] is the fixture's spine rotation. Renaming its node leaves the root channel as it
    // was, so one clip shows both a mapped and an unmapped channel.
    tailed.channels[1].node = "tail";
    CAnimationSet* extra = load("extra", animtest::set({tailed}, {{"root", 7}, {"tail", 1}}));
    loader.update();
    CAnimationProvider provider;
    provider.addAnimationSet(base);
    provider.addAnimationSet(extra);
    EXPECT_EQ(provider.getMasterSet(), base);
    const int32_t idle = provider.getAnimationHandle("idle");
    // Sets take slots in the order they were added: base has slot 0 and extra slot 1.
    EXPECT_EQ(idle >> 12, 1) << "the set registered later wins the name";
    EXPECT_FLOAT_EQ(provider.getAnimationDuration("idle"), 2.0f);
    const paChannelMap* map = provider.getChannelMap(idle);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->keyedPoseSlots[0], 1) << "root is the master's";
    EXPECT_EQ(map->keyedPoseSlots[1], -1) << "the master has no tail";
    EXPECT_EQ(map->keyedNodes[1], -1);

    // Removing the first set leaves the later set's name in place.
    provider.removeAnimationSet(base);
    // No other set is promoted to master. What is already registered goes on answering without
    // one, so extra's idle keeps its handle.
    EXPECT_EQ(provider.getMasterSet(), nullptr);
    EXPECT_EQ(provider.getAnimationHandle("idle"), idle);
    EXPECT_EQ(provider.getAnimationHandle("walk"), -1) << "the removed set's own names go";
}

TEST_F(AnimProvider, HandlesOfARemovedSetDieWithItsSlot)
{
    CAnimationSet* base = load("base", animtest::set({clip("idle", 1.0f)}));
    CAnimationSet* a = load("a", animtest::set({clip("wave", 1.0f)}));
    CAnimationSet* b = load("b", animtest::set({clip("bow", 1.0f)}));
    loader.update();
    CAnimationProvider provider;
    provider.addAnimationSet(base);
    provider.addAnimationSet(a);
    provider.addAnimationSet(a); // twice: one removal keeps it
    const int32_t wave = provider.getAnimationHandle("wave");
    ASSERT_GE(wave, 0);
    // The set was added twice, so this call takes back one of the two and the handle still
    // resolves.
    provider.removeAnimationSet(a);
    EXPECT_EQ(provider.getAnimationByHandle(wave), a->getAnimationByIndex(0));
    provider.removeAnimationSet(a);
    EXPECT_EQ(provider.getAnimationByHandle(wave), nullptr);
    provider.addAnimationSet(b); // the same slot, the other generation
    const int32_t bow = provider.getAnimationHandle("bow");
    // Both clips are clip 0 of slot 1, so bit 11 is all that tells the handles apart and they
    // differ by 2048. Without that bit, the old handle for "wave" would return "bow" to a caller
    // that had kept it.
    EXPECT_EQ(bow >> 12, wave >> 12);
    EXPECT_NE(bow, wave);
    EXPECT_EQ(provider.getAnimationByHandle(wave), nullptr);
}

TEST_F(AnimProvider, NothingRegistersWithoutALoadedMaster)
{
    // With three polls the master arrives after the set that depends on it, although it is added
    // to the provider first.
    CAnimationSet* master = load("master", animtest::set({clip("idle", 1.0f)}), 3);
    CAnimationSet* other = load("other", animtest::set({clip("run", 1.0f)}));
    loader.update(); // "other" arrives first
    CAnimationProvider provider;
    provider.addAnimationSet(master);
    provider.addAnimationSet(other);
    EXPECT_EQ(provider.getAnimationHandle("run"), -1) << "no skeleton to map onto yet";
    while (!master->isLoaded())
        loader.update();
    // Nothing is added again after the master has arrived: the set that waited is registered by
    // the time this lookup answers.
    EXPECT_GE(provider.getAnimationHandle("run"), 0);
    EXPECT_TRUE(provider.isLoaded());
}

TEST_F(AnimProvider, TheProviderKeepsItsSetsBytesAfterTheirUnload)
{
    CAnimationSet* set = load("base", animtest::set({clip("idle", 1.0f)}));
    loader.update();
    {
        // The inner scope ends the provider, and with it the hold on the set, while the fixture's
        // loader is still alive.
        CAnimationProvider provider;
        provider.addAnimationSet(set);
        const CAnimation* idle = provider.getAnimationByName("idle");
        ASSERT_TRUE(idle);
        // The clip moves root by 0.1 a key at 30 keys a second, so at 1 s it stands at key 30 and
        // x is 3.0, the value read below once the manager has let go of the set.
        EXPECT_TRUE(loader.unload(set));
        // The destructor unloads whatever is still listed here, and this set has already been
        // given back.
        loaded.clear();
        // Still readable under AddressSanitizer: the provider holds the set.
        EXPECT_FLOAT_EQ(idle->evaluateTranslation(idle->findTranslationChannelId("root"), 1.0f).x, 3.0f);
    }
}

TEST_F(AnimProvider, EventsByNameWithoutRegardToCase)
{
    // The events are handed over as frames 20, 10 and 30, out of order, so the most recent one has
    // to be found by its frame and not by its place in the list.
    CAnimationSet* set =
        load("base", animtest::set({clip("bowl", 2.0f, {{"Release", 20}, {"foot_left", 10}, {"foot_right", 30}})}));
    loader.update();
    CAnimationProvider provider;
    provider.addAnimationSet(set);
    int32_t frame = -1;
    EXPECT_TRUE(provider.getEventFrame("BOWL", "release", &frame));
    EXPECT_EQ(frame, 20);
    EXPECT_FALSE(provider.getEventFrame("bowl", "jump", &frame));
    EXPECT_FALSE(provider.getEventFrame("none", "release", &frame));
    // At frame 15 the events up to then hold foot_left at 10, while foot_right at 30 is still to
    // come. The text may match any part of the name, so "lease" finds Release at 20. At frame 5
    // nothing has happened yet and the answer is null.
    EXPECT_STREQ(provider.getMostRecentOccurenceContaining("bowl", 15, "FOOT"), "foot_left");
    EXPECT_STREQ(provider.getMostRecentOccurenceContaining("bowl", 25, "lease"), "Release");
    EXPECT_EQ(provider.getMostRecentOccurenceContaining("bowl", 5, "foot"), nullptr);
}

// ---- Metadata

TEST(AnimMetadata, FieldsAndEvents)
{
    animblob::Clip c = clip("swing", 1.0f, {{"foot", 15}, {"hit", 18}});
    c.metadata.transitionFrames = -10; // stored as 0xF6
    // 200 lies past the 127 of a signed byte. Read with a sign, as the transition count is, it
    // would come back as -56.
    c.metadata.blendoutFrames = 200;
    c.metadata.startHand = 0;
    c.metadata.endHand = 1;
    c.metadata.jointClass = "upper";
    c.metadata.groupAliases = {"swings", "bat"};
    c.metadata.looping = true;
    c.metadata.loopCount = 3;
    animblob::SetLayout layout;
    // "unused" is in the name table but names no event.
    c.metadata.transitionAlias = "unused";
    const std::vector<uint8_t> bytes = animblob::writeSet(animtest::set({c}), &layout);
    ASSERT_TRUE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), nullptr, 0));
    EXPECT_EQ(bytes[layout.metadata[0] + 12], 0xF6);
    // The metadata is read in place, so the bytes must outlive m, and validate has to accept them
    // before the cast.
    const auto* m = reinterpret_cast<const CAnimationMetadata*>(bytes.data() + layout.metadata[0]);
    EXPECT_EQ(m->getTransitionFrameCount(), -10);
    // Frames count at 30 a second: -10 / 30 is -0.3333 s. The sign carries over into the time.
    EXPECT_NEAR(m->getTransitionTime(), -0.333333f, 1e-5f);
    EXPECT_EQ(m->getBlendoutFrameCount(), 200);
    EXPECT_EQ(m->getStartHoldingHand(), CHand_Left);
    EXPECT_EQ(m->getEndHoldingHand(), CHand_Right);
    EXPECT_STREQ(m->getJointClassName(), "upper");
    EXPECT_EQ(m->getGroupAliasCount(), 2);
    EXPECT_STREQ(m->getGroupAlias(1), "bat");
    EXPECT_TRUE(m->isLooping());
    EXPECT_EQ(m->getLoopCount(), 3);
    // The result is the event's place in the clip's event list, which getEventFrame takes, and not
    // its place in the name table.
    EXPECT_EQ(m->findEventByName("hit"), 1);
    EXPECT_EQ(m->findEventByName("unused"), -1) << "in the table, used by no event";
    // CAnimationProvider::getEventFrame ignores case, so the two lookups can disagree about the
    // same name.
    EXPECT_EQ(m->findEventByName("HIT"), -1) << "event names are case-sensitive";
    EXPECT_EQ(m->getEventFrame(0), 15);
}

// ---- Corrupt set blobs: one fault per row, each refused with its message.

template <class T>
void patchAt(std::vector<uint8_t>* bytes, size_t at, T value)
{
    // Copied bytewise because the offset need not suit T's alignment. The bounds are not checked:
    // at plus the size of T has to lie within the vector.
    std::memcpy(bytes->data() + at, &value, sizeof value);
}

// apply receives the layout as well as the bytes, since most offsets depend on where the writer
// placed the clip, the tables and the metadata. Lambdas without captures convert to this plain
// function pointer.
struct SetFault {
    const char* why;
    void (*apply)(std::vector<uint8_t>*, const animblob::SetLayout&);
    const char* message;
};

class AnimSetCorrupt : public testing::TestWithParam<SetFault> {};

TEST_P(AnimSetCorrupt, IsRefusedWithItsFault)
{
    const SetFault& row = GetParam();
    animblob::SetLayout layout;
    // One clip with one event, packed anew for each row, so the messages can speak of clip 0 and
    // event 0 and a row sees no other row's damage.
    std::vector<uint8_t> bytes = animblob::writeSet(animtest::set({clip("walk", 0.2f, {{"step", 3}})}), &layout);
    row.apply(&bytes, layout);
    // Starts empty, so a refusal that writes no message fails the search below.
    char error[256] = "";
    EXPECT_FALSE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), error, 256)) << row.why;
    EXPECT_NE(std::string(error).find(row.message), std::string::npos) << row.why << ": " << error;
}

// Bare offsets lie near the start of the blob; the rest count from the layout. clips[0] + 92 is
// the record of the first keyed channel, root's translation, which is why format 1 is refused
// there although a rotation may use it. 2048 clips are what the 11 index bits of a handle can
// number, so 2049 is one too many. Dividing 1.0f by 0.0f gives the infinite duration.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimSetCorrupt,
    testing::Values(
        SetFault{"too many clips", [](auto* b, auto&) { patchAt<uint32_t>(b, 0, 2049); }, "2049 clips"},
        SetFault{"clip offsets outside", [](auto* b, auto&) { patchAt<uint32_t>(b, 4, 1u << 30); }, "clip offset table"},
        SetFault{"clip outside", [](auto* b, auto&) { patchAt<uint32_t>(b, 28, 1u << 20); }, "clip 0: clip at"},
        SetFault{"channel kind", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.channelTable + 4, 3); }, "kind 3"},
        SetFault{"joint name", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.channelTable + 6, 9); }, "names joint 9"},
        SetFault{"pose slot", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.nodeTable + 4 + 8, 77); }, "pose slot 77"},
        SetFault{"node name", [](auto* b, auto& l) { patchAt<uint32_t>(b, l.nodeTable + 4, 50); }, "node 0 names 50"},
        SetFault{"node-name table", [](auto* b, auto& l) { patchAt<int32_t>(b, l.nodeNames, 100000); },
                 "node-name table"},
        SetFault{"keyed channels", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.clips[0] + 4, 1025); },
                 "1025 keyed"},
        SetFault{"key rows", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.clips[0] + 8, 60000); }, "key rows"},
        SetFault{"key format", [](auto* b, auto& l) { (*b)[l.clips[0] + 92 + 10] = 2; }, "no key format 2"},
        SetFault{"vector format 1", [](auto* b, auto& l) { (*b)[l.clips[0] + 92 + 10] = 1; }, "no key format 1"},
        SetFault{"key past the row", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.clips[0] + 92 + 4, 20); },
                 "passes the"},
        SetFault{"channel name", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.clips[0] + 92 + 6, 3); },
                 "names node 3"},
        SetFault{"duration", [](auto* b, auto& l) { patchAt<float>(b, l.clips[0], 1.0f / 0.0f); }, "not finite"},
        SetFault{"sample rate", [](auto* b, auto& l) { (*b)[l.clips[0] + 12] = 0; }, "sample rate of 0"},
        SetFault{"metadata outside", [](auto* b, auto& l) { patchAt<int32_t>(b, l.clips[0] + 84, 1 << 24); },
                 "metadata at"},
        SetFault{"event count", [](auto* b, auto& l) { patchAt<int32_t>(b, l.metadata[0] + 24, 5000); },
                 "5000 events"},
        SetFault{"event name", [](auto* b, auto& l) { patchAt<uint16_t>(b, l.metadata[0] + 32, 9); },
                 "event 0 of metadata"}));

} // namespace

namespace {

TEST(AnimSetCorpus, EveryInputReadsSafely)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_ANIM_SET_FUZZ_CORPUS);
    // A wrong path or an empty folder would otherwise pass without reading anything. The loop
    // itself expects nothing of the inputs beyond runInput coming back.
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        animsetfuzz::runInput(input.bytes.data(), input.bytes.size());
}

} // namespace

namespace {

// By hand: writes the set fuzzer's seeds into its corpus folder.
TEST(AnimSetCorpus, DISABLED_WriteSeeds)
{
    // 0.3 s at 30 keys a second makes int(9 + 1.5) = 10 keys, 0 to 9, so the "end" event sits on
    // the last one.
    animblob::Clip every = clip("every", 0.3f, {{"start", 0}, {"end", 9}});
    const int32_t rotations[] = {1, 3, 4, 6, 16};
    for (int32_t f : rotations) {
        animblob::Channel c;
        c.node = "head";
        c.kind = animblob::Rotation;
        c.format = f;
        c.parameter = 0x9abcdef0u;
        for (uint16_t k = 0; k < every.keyCount; ++k) {
            // Formats 1 and 3 take raw bytes, f of them per key, each k * 37 cut to a byte: key 7
            // gives 259, stored as 3. The others take quaternions of length 1, four squares of
            // 0.5, whose last component changes sign from key to key.
            if (f == 1 || f == 3)
                c.rawKeys.push_back(std::vector<uint8_t>(size_t(f), uint8_t(k * 37)));
            else
                c.values.push_back({0.5f, 0.5f, 0.5f, k % 2 ? 0.5f : -0.5f});
        }
        every.channels.push_back(c);
    }
    for (int32_t f : {4, 6}) {
        animblob::Channel c;
        c.node = "root";
        c.kind = animblob::Scale;
        c.format = f;
        c.range = 2.0f;
        for (uint16_t k = 0; k < every.keyCount; ++k)
            c.values.push_back({1.0f, 1.5f, -0.5f, 0});
        every.channels.push_back(c);
    }
    animblob::Channel constant;
    // The fixture's skeleton gives spine a rotation alone, so this constant translation has no
    // pose slot to map to.
    constant.node = "spine";
    constant.kind = animblob::Translation;
    constant.constant = true;
    constant.values = {{1, 2, 3, 0}};
    every.channels.push_back(constant);
    every.metadata.groupAliases = {"a", "b"};
    every.metadata.jointClass = "upper";
    // The seeds pair with names by index, so both lists have to keep the same order. The second
    // set holds two clips called "walk", and the last has a skeleton but no clip.
    const std::vector<std::vector<uint8_t>> seeds = {
        animblob::writeSet(animtest::set({every})),
        animblob::writeSet(animtest::set({clip("walk", 1.0f, {{"foot", 15}}), clip("walk", 0.5f), clip("run", 0.2f)})),
        animblob::writeSet(animtest::set({})),
    };
    const char* names[] = {"every_format", "three_clips", "empty"};
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Binary mode keeps the bytes as they are, and an existing seed of the same name is
        // replaced.
        FILE* file = fopen((std::string(TV_ANIM_SET_FUZZ_CORPUS) + "/" + names[i]).c_str(), "wb");
        ASSERT_TRUE(file);
        fwrite(seeds[i].data(), 1, seeds[i].size(), file);
        fclose(file);
    }
}

} // namespace
