// The animation group service: groups from clip metadata, hands, the
// reproducible pick, and the scripts' iterations.
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/math/random/paRandom.h"
#include "tests/support/fake_blob_source.h"
#include "game/characters/groups/CAnimationGroupService.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/game/characters/characters_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Clips with group aliases and start hands (0 Left, 1 Right, 2 None),
// loaded as a set through its manager.
struct GroupedClips {
    // Kept for the fixture's whole life because metadata() returns pointers into these bytes, not
    // into the loaded set.
    std::vector<uint8_t> bytes;
    animblob::SetLayout layout;
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"animation group test"};
    // The loader is given the addresses of source and notifier, so it is declared after both:
    // members are destroyed in reverse order, and the loader goes first.
    CAnimationManager loader{&source, &notifier};
    CIBlob* loaded = nullptr;

    GroupedClips()
    {
        // The factory has to be in place before load(), so that the object made is a
        // CAnimationSet; the static_cast in set() relies on it.
        loader.setObjectFactory(&CAnimationSet::create);
        struct Clip {
            const char* name;
            uint8_t hand;
            std::vector<std::string> groups;
        };
        // The hands and groups are spread so that one group, "drives", holds a clip of each hand,
        // "leg" holds only a clip with hand 2, and "block" belongs to no group.
        const Clip clips[] = {{"cover_l", 0, {"drives", "cover"}},
                              {"cover_r", 1, {"drives"}},
                              {"pull", 2, {"drives", "leg"}},
                              {"block", 0, {}}};
        std::vector<animblob::Clip> written;
        for (const Clip& c : clips) {
            animblob::Clip clip = animtest::clip(c.name, 0.5f);
            clip.metadata.startHand = c.hand;
            clip.metadata.groupAliases = c.groups;
            written.push_back(clip);
        }
        // writeSet also fills layout, whose metadata offsets are what metadata() adds to the start
        // of bytes.
        bytes = animblob::writeSet(animtest::set(written), &layout);
        source.add("grouped", {bytes, {}, 0});
        loaded = loader.load("grouped");
        // Loading finishes over repeated updates. The limit of 100 turns a load that never
        // completes into a null set() instead of a hang, and a null from load() ends the loop at
        // once.
        for (int32_t update = 0; update < 100 && loaded && !loaded->isLoaded(); ++update)
            loader.update();
    }
    ~GroupedClips()
    {
        if (loaded)
            loader.unload(loaded);
    }
    const CAnimationSet* set() const
    {
        // Null until the load has finished, so a test can assert on the result before it uses the
        // set.
        return loaded && loaded->isLoaded() ? static_cast<const CAnimationSet*>(loaded) : nullptr;
    }
    const CAnimationMetadata* metadata(int32_t clip) const
    {
        // The index follows the order of the clips array in the constructor, 0 for "cover_l" up to
        // 3 for "block", and must stay in that range. The pointer is valid only while this fixture
        // lives.
        return reinterpret_cast<const CAnimationMetadata*>(bytes.data() + layout.metadata[size_t(clip)]);
    }
};

// Copies the names into plain strings so that a whole list compares in one expectation. A null
// list gives an empty vector, which is why the tests compare with nullptr directly where a missing
// list matters.
std::vector<std::string> textsOf(const CAnimationGroupService::NameList* list)
{
    std::vector<std::string> texts;
    if (list)
        for (const paString& name : *list)
            texts.push_back(name.c_str());
    return texts;
}

using Names = std::vector<std::string>;

TEST(AnimationGroupService, GroupsAndHands)
{
    GroupedClips clips;
    const CAnimationSet* set = clips.set();
    ASSERT_NE(set, nullptr);
    CAnimationGroupService service;
    service.addAnimations(*set);
    // Names come back in the order the clips were added, so the expectation compares order as well
    // as content.
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives")), (Names{"cover_l", "cover_r", "pull"}));
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives", CHand_Left)), (Names{"cover_l"}));
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives", CHand_Right)), (Names{"cover_r"}));
    // Asking for CHand_None filters nothing: it gives the same three clips as the call without a
    // hand, not just "pull", the one clip whose own hand is None.
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives", CHand_None)), (Names{"cover_l", "cover_r", "pull"}));
    EXPECT_EQ(service.findAnimationsInGroup("leg", CHand_Left), nullptr) << "a hand of None is in no hand's list";
    // The group exists but has no list for the left hand, so there is nothing to draw from and the
    // pick is null.
    EXPECT_EQ(service.randomAnimationInGroup("leg", CHand_Left, 0.5f), nullptr);
    EXPECT_TRUE(service.isAnimationInGroup("pull", "leg"));
    EXPECT_FALSE(service.isAnimationInGroup("pull", "cover"));
    EXPECT_FALSE(service.isAnimationInGroup("nothing", "leg"));
    EXPECT_EQ(textsOf(service.findGroupsOfAnimation("block")), Names{}) << "held, in no group";
    EXPECT_EQ(service.findAnimationsInGroup("unknown"), nullptr);
    // "block" counts here although it is in no group, which makes four.
    EXPECT_EQ(service.getAllAnimations().size(), 4u);

    // Added again: listed twice in its groups and in every animation; its
    // group list is the latest one.
    service.addAnimation("pull", clips.metadata(1));
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives")), (Names{"cover_l", "cover_r", "pull", "pull"}));
    // "leg" has gone from the clip's own list, because the latest metadata replaces that list
    // while the group lists only grow.
    EXPECT_EQ(textsOf(service.findGroupsOfAnimation("pull")), (Names{"drives"}));
    EXPECT_EQ(textsOf(service.findAnimationsInGroup("drives", CHand_Right)), (Names{"cover_r", "pull"}));
    EXPECT_EQ(service.getAllAnimations().size(), 5u);
}

// The same number picks the same clip of the same list, on every service.
TEST(AnimationGroupService, ReproduciblePick)
{
    GroupedClips clips;
    // Two services filled alike, to show that the pick depends on the list and the number and not
    // on the service object.
    CAnimationGroupService a, b;
    a.addAnimations(*clips.set());
    b.addAnimations(*clips.set());
    // Zero, a fraction, a negative number and one far too large for 32 bits once scaled: 1e9 x
    // 2^23 is about 8.4e15.
    for (float number : {0.0f, 0.5f, 0.123f, -3.75f, 1.0e9f}) {
        const paString* first = a.randomAnimationInGroup("drives", number);
        ASSERT_NE(first, nullptr) << number;
        EXPECT_EQ(*first, *b.randomAnimationInGroup("drives", number)) << number;
        // Asking the same service again must give the same clip, so a pick may not advance any
        // state kept between calls.
        EXPECT_EQ(*first, *a.randomAnimationInGroup("drives", number)) << number;
    }
    // Seeded with number x 2^23: 0.5 seeds 4194304; the first draw modulo 3.
    Random random(4194304);
    // The bound 3 is the length of the "drives" list, so the index is 0 to 2 and can be used
    // directly on the names in the order they were added.
    const int32_t index = random.nextIntBelow(3);
    EXPECT_EQ(std::string(a.randomAnimationInGroup("drives", 0.5f)->c_str()),
              (Names{"cover_l", "cover_r", "pull"})[size_t(index)]);
    EXPECT_EQ(a.randomAnimationInGroup("unknown", 0.5f), nullptr);
}

class AnimationGroupServiceScript : public tvtest::CharactersLuaTest {};

TEST_F(AnimationGroupServiceScript, IterationsAndTables)
{
    GroupedClips clips;
    const CAnimationSet* set = clips.set();
    ASSERT_NE(set, nullptr);
    // Pushed with its class info, so that the script can hand the set to addAnimations as an
    // instance of its class.
    g_CAnimationSetClassInfo.push(L, &g_CAnimationSetClassInfo, set);
    lua_setglobal(L, "set");
    // runLua gives the error text, so a failed assert in the script shows up as the difference
    // from "". The group iterator's position is already one past the entry it comes with, hence 2
    // for the first name. getAnimationsInGroup returns a table with each name as both key and
    // value, and an empty table for an unknown group. Only "cover_r" is right-handed, so 0.9 can
    // pick nothing else. 1e300 is finite as a Lua number but exceeds the largest float, about
    // 3.4e38, and is refused along with the infinities.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local service = CAnimationGroupService()
        service:addAnimations(set)
        local seen = {}
        for position, name in service:iterAnimationsInGroup("drives") do seen[#seen + 1] = position .. name end
        assert(table.concat(seen, " ") == "2cover_l 3cover_r 4pull", table.concat(seen, " "))
        seen = {}
        for _, name in service:iterGroupsContainingAnim("cover_l") do seen[#seen + 1] = name end
        assert(table.concat(seen, " ") == "drives cover")
        local count = 0
        for _ in service:iterAnimationsInGroup("unknown") do count = count + 1 end
        for _ in service:iterGroupsContainingAnim("unknown") do count = count + 1 end
        assert(count == 0)
        for _ in service:iterAllAnimations() do count = count + 1 end
        assert(count == 4)
        assert(next(service:getAnimationsInGroup("unknown")) == nil)
        local leg = service:getAnimationsInGroup("leg")
        assert(leg.pull == "pull" and next(leg, "pull") == nil)
        assert(service:isAnimationInGroup("cover_l", "cover"))
        assert(service:randomAnimationInGroup("unknown", 0.5) == nil)
        assert(service:randomAnimationInGroupWithHandedness("leg", CHand.Left, 0.5) == nil)
        assert(service:randomAnimationInGroupWithHandedness("drives", CHand.Right, 0.9) == "cover_r")
        local pick = service:randomAnimationInGroup("drives", 0.25)
        assert(pick == service:randomAnimationInGroup("drives", 0.25))
        -- A number far outside 32 bits after scaling still picks, the same
        -- entry each time; one that is not finite is the script's error.
        local far = service:randomAnimationInGroup("drives", 1e12)
        assert(far ~= nil and far == service:randomAnimationInGroup("drives", 1e12))
        for _, bad in ipairs({0 / 0, math.huge, -math.huge, 1e300}) do
            local ok, err = pcall(service.randomAnimationInGroup, service, "drives", bad)
            assert(not ok and err:find("not finite"), tostring(bad) .. ": " .. tostring(err))
            ok, err = pcall(service.randomAnimationInGroupWithHandedness, service, "drives", CHand.Right, bad)
            assert(not ok and err:find("not finite"), tostring(bad) .. ": " .. tostring(err))
        end
    )"),
              "");
}

} // namespace
