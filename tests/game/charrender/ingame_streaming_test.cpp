// In-game streaming: the shirt variants by temperature, the categories, what
// marks a person for reloading, an applied change hiding the actor until
// its visual has loaded, reloadAll resetting the component materials, the
// umpire's category, and a whole match's people loaded from a script.
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/textures/CTexturePack.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/charrender/actors/paActorModelVisual.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "game/charrender/streaming/CCricketIngameStreamingProcess.h"
#include "game/sim/ids/CSide.h"
#include "tests/game/charrender/actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Streaming = CCricketIngameStreamingProcess;

// ---- the rules alone ------------------------------------------------------------------

TEST(IngameStreamingRules, ShirtVariantsFollowTheTemperature)
{
    // The rows sit on the edges of the rule. At 10 degrees seed 180 gives v = 80 and variant 2 for
    // category 2, while at 14 seed 181 gives v = 81 and variant 0 for category 4. For the other
    // categories in that band the change lies between 50 and 51. Seeds above 99 check that the
    // remainder is used.
    struct Case {
        int32_t temperature, category, seed, want;
    };
    // Categories 1, 2 and 4 wear the kit's own variants; 0, 3 and 5 the rest.
    // v = seed mod 100.
    const Case cases[] = {
        {9, 1, 37, 2},    {9, 3, 37, 4},    {-5, 5, 0, 4},    {9, 0, 99, 4},     // below 10
        {10, 2, 180, 2},  {14, 4, 181, 0},  {10, 3, 51, 1},   {14, 0, 50, 4},    // 10 to 14
        {12, 5, 99, 1},   {15, 1, 36, 2},   {21, 2, 37, 0},   {15, 0, 37, 2},    // 15 to 21
        {21, 3, 104, 4},  {22, 1, 90, 0},   {25, 4, 191, 2},  {22, 3, 52, 2},    // 22 to 25
        {25, 0, 50, 0},   {26, 1, 91, 0},   {26, 3, 52, 0},   {40, 5, 99, 0},    // 26 and above
    };
    // The message prints all three inputs, so a failing row can be found without counting through
    // the table.
    for (const Case& c : cases)
        EXPECT_EQ(Streaming::shirtVariant(c.temperature, c.category, c.seed), c.want)
            << c.temperature << " degrees, category " << c.category << ", seed " << c.seed;
}

// The side is decided first: with no side the result is 5 for a batter and for a missing role
// alike. Otherwise the role text chooses.
TEST(IngameStreamingRules, RolesGiveCategoriesAndSideNoneIsAnUmpire)
{
    struct Case {
        const char* role;
        int32_t side, want;
    };
    // Role names match exactly, so "Batter" with a capital falls to 0 just like the unknown
    // "coach" and a missing role.
    const Case cases[] = {{"batter", kSideHome, 1}, {"bowler", kSideAway, 2}, {"fielder", kSideHome, 3},
                          {"keeper", kSideAway, 4}, {"coach", kSideHome, 0},  {"Batter", kSideHome, 0},
                          {"batter", kSideNone, 5}, {nullptr, kSideNone, 5},  {nullptr, kSideHome, 0}};
    // A null role is passed as a default string, so no null pointer goes into fromCString.
    for (const Case& c : cases)
        EXPECT_EQ(Streaming::categoryOf(c.role ? paString::fromCString(c.role) : paString(), c.side), c.want)
            << (c.role ? c.role : "(none)") << " on side " << c.side;
}

TEST(IngameStreamingRules, OnlyARoleOrHelmetChangeOrAReloadMarksAPerson)
{
    Streaming process(11);
    const paString batter = paString::fromCString("batter");
    EXPECT_TRUE(process.getIsRightHanded(4)) << "right-handed at construction";
    // The third argument is the helmet and the fourth the handedness. The role is new for this
    // person, so the mark is set and the handedness is stored along with it.
    process.setRole(4, batter, false, false);
    EXPECT_TRUE(process.isReloadPending(4));
    EXPECT_FALSE(process.getIsRightHanded(4));

    Streaming same(11);
    same.setRole(4, batter, true, true);
    // Only the handedness differs, and the role is a second string built from the same text.
    // Handedness is stored only together with a role or helmet change, so the false is dropped.
    same.setRole(4, paString::fromCString("batter"), true, false);
    EXPECT_TRUE(same.getIsRightHanded(4)) << "the same role and helmet: the handedness is not stored";

    // A third process with no marks yet, so a pending reload could only come from the setters
    // called below.
    Streaming quiet(11);
    CCricketPlayerExtraConfig extra;
    extra.shirtNumber = 7;
    quiet.setExtra(2, extra);
    quiet.setHomeUniform(CCricketUniformVisualConfig(), CCricketUniformTeamIdentityConfig());
    quiet.setUmpireUniform(CCricketUniformVisualConfig());
    quiet.setOnDiscId(2, 12);
    EXPECT_FALSE(quiet.isReloadPending(2)) << "extras and uniforms alone reload nobody";
    // An explicit reload marks this one id and leaves its neighbour alone, which the check on 3
    // confirms.
    quiet.reloadPlayer(2);
    EXPECT_TRUE(quiet.isReloadPending(2));
    EXPECT_FALSE(quiet.isReloadPending(3));
    quiet.reloadAll();
    // These ids were never given a role, so reloadAll marks people whether or not anything was set
    // for them.
    EXPECT_TRUE(quiet.isReloadPending(3) && quiet.isReloadPending(127));
}

// ---- people in the pools ----------------------------------------------------------------

class IngameStreamingMatch : public tvtest::ActorFixture {
protected:
    // Adds a head component on top of the actor fixture's files, as a description and a buffer
    // holding the index part followed by the vertices. Both have to be present before a visual
    // starts to load.
    void SetUp() override
    {
        ActorFixture::SetUp();
        const tvtest::ComponentFiles head = tvtest::makeComponent(1, {tvtest::material("maya-cloth", "opaque")});
        blobs.add("characters/heads/base/base.modelcomponent", {head.description, {}, 2});
        blobs.add("characters/heads/base/base.vbo", {charpack::writeIndexPart(head.indices), head.vertices, 2});
    }
    // count people (ids 0 up) with sides from the script's table `sideOf`,
    // each an actor with a loaded rig and a visual; the process `process`
    // over the pools, the list `list` of them all.
    void makePeople(int32_t count)
    {
        paComponentBudget budgets[V::kComponents];
        for (paComponentBudget& b : budgets)
            b = {2, 1};
        // One character model per person, so in tests that keep this format nobody has to wait for
        // another to give one back.
        ASSERT_TRUE(pool.createFormat("generalpurpose", count, budgets, V::kComponents, true));
        // The script finds these models again as the globals body0, body1 and so on.
        for (int32_t i = 0; i < count; ++i)
            placeModel("body" + std::to_string(i));
        // The script and the step function it leaves behind both loop up to this global, so it has
        // to be set first.
        lua_pushinteger(L, count);
        lua_setglobal(L, "count");
        ASSERT_EQ(run(R"lua(
            for _, T in ipairs({CActorModel, CCricketCharacterVisualConfig, CSide}) do InitIdPoolType(T) end
            ids = CIdManager()
            list = CIdList(ids)
            actors = CIdPool[CActorModel](count)
            configs = CIdPool[CCricketCharacterVisualConfig](count)
            sides = CIdPool[CSide](count)
            process = CCricketIngameStreamingProcess(2026)
            process.actorModelPool, process.visualConfigPool, process.sidePool = actors, configs, sides
            for id = 0, count - 1 do
                actors:alloc(id, ids)
                configs:insert(id, CCricketCharacterVisualConfig(), ids)
                local side = sides:alloc(id, ids)
                side.side = sideOf(id)
                sides:set(id, side)
                list:insert(id)
            end
        )lua"),
                  "");
        // The rigs must be loaded before the next script, which passes actor.skeleton to
        // initialise.
        for (int32_t id = 0; id < count; ++id)
            loadRig(actor(uint8_t(id)));
        // Besides creating the visuals this defines step, which tests repeat until loading ends.
        // Its assertion comes before makeNewLoadsVisible, so it catches an actor that became
        // visible by some other way while its wanted visual was still loading.
        ASSERT_EQ(run(R"lua(
            for id = 0, count - 1 do
                local actor = actors:get(id)
                actor:initialise(_G['body' .. id], manager, catalogue, actor.skeleton, CLighting())
            end
            -- One step of the match's streaming and drawing.
            function step()
                process:update(list)
                CActorModel.updateSkinning(actors, list, jobs, bodyRules, springSettings, locators, springs)
                manager:update()
                updateTextures()
                for id = 0, count - 1 do
                    local actor = actors:get(id)
                    local visual = actor.cricketVisual
                    assert(not actor.visible or visual:isLoaded() or not visual.wantLoaded,
                           'wanted and visible before loaded: ' .. id)
                end
                process:makeNewLoadsVisible()
            end
        )lua"),
                  "");
    }
    // Returns the actor by value. The copy still refers to the same rig and visual: loadRig is
    // given such a copy and the script then reads the skeleton from the pool's own actor.
    CActorModel actor(uint8_t id)
    {
        lua_getglobal(L, "actors");
        CIdPool* actors = static_cast<CIdPool*>(luaCheckArgument<CIdPoolBase*>(L, lua_gettop(L)));
        lua_pop(L, 1);
        return *findActorModel(actors, id);
    }
    // The actor is a temporary, but the reference is to the visual it points at. Do not hold on to
    // it after the Lua state closes.
    V& visualOf(uint8_t id) { return *actorModelVisual(actor(id)); }
};

TEST_F(IngameStreamingMatch, AnAppliedChangeHidesTheActorUntilItsVisualHasLoaded)
{
    // The side function has to exist before makePeople runs. One side for all keeps the person
    // from being an umpire.
    ASSERT_EQ(run("function sideOf() return 1 end"), "");
    makePeople(1);
    // Setting a role only marks the person and the update applies it, which hides the actor.
    // makeNewLoadsVisible alone must not show it again, as nothing is loaded yet. The bound of 100
    // steps turns a load that never ends into a failure and not a hang.
    ASSERT_EQ(run(R"lua(
        local actor = actors:get(0)
        actor.visible = true
        process:setRole(0, 'batter', false, true)
        process:update(list)
        assert(not actor.visible, 'the applied change hides the actor')
        process:makeNewLoadsVisible()
        assert(not actor.visible, 'not loaded yet: still hidden')
        process:setWantLoaded(0, true)
        steps = 0
        while not actor.cricketVisual:isLoaded() and steps < 100 do
            step()
            steps = steps + 1
        end
        assert(actor.cricketVisual:isLoaded(), 'loaded within the bound')
        process:makeNewLoadsVisible()
        assert(actor.visible, 'shown once loaded')
        -- Wanted again while loaded: it stays visible.
        process:setWantLoaded(0, false)
        process:setWantLoaded(0, true)
        assert(actor.visible, 'a loaded visual wanted again stays visible')
    )lua"),
              "");
    // A batter on a side is category 1, and that value has travelled from setRole through the
    // update into the visual.
    EXPECT_EQ(visualOf(0).category(), 1);
    EXPECT_TRUE(visualOf(0).isVisible());
}

TEST_F(IngameStreamingMatch, ReloadAllResetsTheComponentMaterialsARoleChangeKeeps)
{
    ASSERT_EQ(run("function sideOf() return 2 end"), "");
    makePeople(1);
    // The materials have to be built before their reset can be seen, so the visual is loaded
    // completely first.
    ASSERT_EQ(run(R"lua(
        process:setRole(0, 'fielder', false, true)
        process:setWantLoaded(0, true)
        for _ = 1, 100 do step() if actors:get(0).cricketVisual:isLoaded() then break end end
        assert(actors:get(0).cricketVisual:isLoaded())
    )lua"),
              "");
    ASSERT_FALSE(visualOf(0).getComponentMaterial(0).modelPath.isNull());
    // Copied into a string of its own, because the updates that follow may change the one in the
    // visual.
    const std::string built = visualOf(0).getComponentMaterial(0).modelPath.c_str();
    ASSERT_FALSE(built.empty());
    // Fielder to bowler is a real change, category 3 to 2, so the person is reloaded and the kept
    // material does not come from a skipped update.
    ASSERT_EQ(run("process:setRole(0, 'bowler', false, true) process:update(list)"), "");
    EXPECT_STREQ(visualOf(0).getComponentMaterial(0).modelPath.c_str(), built.c_str()) << "a role change keeps them";
    EXPECT_EQ(visualOf(0).category(), 2);
    // reloadAll only sets the marks; the reset shows after the update that applies them.
    ASSERT_EQ(run("process:reloadAll() process:update(list)"), "");
    const paString& reset = visualOf(0).getComponentMaterial(0).modelPath;
    // Null and empty both count as reset.
    EXPECT_TRUE(reset.isNull() || reset.c_str()[0] == 0) << "reloadAll resets them";
}

TEST_F(IngameStreamingMatch, AnUmpireIsCategoryFiveWhateverTheRole)
{
    // Id 0 gets side 0, which is no side, and id 1 gets side 1. Both then receive the same role,
    // so the side alone explains the different categories.
    ASSERT_EQ(run("function sideOf(id) return id == 0 and 0 or 1 end"), "");
    makePeople(2);
    ASSERT_EQ(run("process:setRole(0, 'batter', false, true) process:setRole(1, 'batter', false, true) "
                  "process:update(list)"),
              "");
    EXPECT_EQ(visualOf(0).category(), Streaming::kUmpireCategory);
    EXPECT_EQ(visualOf(1).category(), 1);
}

TEST_F(IngameStreamingMatch, AWantedVisualWithoutAModelSendsBackTheUnwantedOnes)
{
    ASSERT_EQ(run("function sideOf() return 1 end"), "");
    // This creates a format with two models, which the smaller one below replaces.
    makePeople(2);
    paComponentBudget budgets[V::kComponents];
    for (paComponentBudget& b : budgets)
        b = {2, 1};
    // With a single model the two visuals have to compete, which makes it possible to see who
    // holds it.
    ASSERT_TRUE(pool.createFormat("generalpurpose", 1, budgets, V::kComponents, true)) << "one model for two";
    // The first visual keeps its model even when no longer wanted, so the second cannot get one
    // through its own update. Only the process sees both: its update finds a wanted visual without
    // a model and takes back the unwanted one, after which the second can load.
    ASSERT_EQ(run(R"lua(
        process:setRole(0, 'fielder', false, true)
        process:setRole(1, 'fielder', false, true)
        process:setWantLoaded(0, true)
        for _ = 1, 100 do step() if actors:get(0).cricketVisual:isLoaded() then break end end
        local first, second = actors:get(0).cricketVisual, actors:get(1).cricketVisual
        assert(first:isLoaded() and first.characterModel ~= nil)
        process:setWantLoaded(0, false)
        process:setWantLoaded(1, true)
        -- The second's own update finds the pool empty.
        second:update(bodyRules, springSettings, locators, springs)
        assert(second.characterModel == nil and first.characterModel ~= nil)
        process:update(list)
        assert(first.characterModel == nil, 'the unwanted model went back')
        for _ = 1, 100 do step() if second:isLoaded() then break end end
        assert(second:isLoaded(), 'the wanted one took it')
    )lua"),
              "");
}

TEST_F(IngameStreamingMatch, MistakesAreLuaErrors)
{
    ASSERT_EQ(run("function sideOf() return 1 end"), "");
    makePeople(1);
    // Each failing call is matched by a plain piece of its message, so the script checks that the
    // cause is named. Id 1 is allocated and listed but has no pool elements. The bare process is
    // filled one pool at a time, so each update stops at the next missing thing. The closing
    // checks show person 0 still at the defaults after the failed calls.
    ASSERT_EQ(run(R"lua(
        local function expectError(f, text)
            local ok, err = pcall(f)
            assert(not ok and err:find(text, 1, true), tostring(err))
        end
        expectError(function() process:setRole(nil, 'batter', false, true) end, 'id none')
        expectError(function() process:setWantLoaded(nil, true) end, 'id none')
        expectError(function() process:setExtra(nil, CCricketPlayerExtraConfig()) end, 'id none')
        local other = CIdList(ids)
        ids:allocateId(5)
        other:insert(1)
        expectError(function() process:update(other) end, 'id 1 has no appearance record')
        local bare = CCricketIngameStreamingProcess(1)
        expectError(function() bare:update(list) end, 'visualConfigPool')
        bare.visualConfigPool = configs
        bare.actorModelPool = CIdPool[CActorModel](2)
        expectError(function() bare:update(list) end, 'id 0 has no actor model')
        expectError(function() process.sidePool = configs end, 'CSide')
        assert(process:getRole(0) == nil and process:getIsRightHanded(0) and not process:getShouldWearHelmet(0))
        process:setOnDiscId(0, 4)
        process:setOnDiscId(0)
        process.temperature = 8
        assert(process.temperature == 8)
    )lua"),
              "");
}

// The note's smoke: a match's 24 people (two elevens and two umpires) have
// their maps composed through the compression queue and are streamed in
// within a bounded number of steps; nobody shows before loading.
class IngameStreaming : public IngameStreamingMatch {
protected:
    // Builds the texture chain in order of dependence: the source reads the pack, the compressor
    // uses the source and the queue uses the compressor. Later objects hold plain pointers to
    // earlier ones, so TearDown goes the other way.
    void SetUp() override
    {
        IngameStreamingMatch::SetUp();
        addTexture(V::kTier1ColourPath);
        addTexture(V::kTier1NormalPath);
        pack = textures->loadPack("characters/none.texpack");
        source = std::make_unique<CCricketCharacterTextureSource>(nullptr, pack, nullptr, 32);
        compressor = std::make_unique<CCricketCharacterTextureCompressor>(textures, nullptr, nullptr, source.get());
        queue = std::make_unique<CCricketCharacterTextureCompressionQueue>(compressor.get(), 128);
        // Lua gets plain pointers to objects that the fixture owns, so they must outlive the Lua
        // state.
        setGlobal("queue", &g_CCricketCharacterTextureCompressionQueueClassInfo, queue.get());
        setGlobal("gpuTasks", &g_CAppGpuTaskServiceClassInfo, &service);
        setGlobal("source", &g_CCricketCharacterTextureSourceClassInfo, source.get());
        // The queue's step as the frame renderer runs it, without a device.
        lua_pushlightuserdata(L, queue.get());
        // The queue travels as an upvalue of the closure, so the script can call stepQueue without
        // arguments. It is a bare pointer that does not keep the queue alive.
        lua_pushcclosure(
            L,
            [](lua_State* state) {
                static_cast<CCricketCharacterTextureCompressionQueue*>(lua_touserdata(state, lua_upvalueindex(1)))
                    ->step(nullptr);
                // Nothing is returned to the script.
                return 0;
            },
            1);
        lua_setglobal(L, "stepQueue");
    }
    void TearDown() override
    {
        closeLuaState(L); // the actors go before what their visuals borrow
        // From here on the order follows the borrowing: the queue uses the compressor, which uses
        // the source, which uses the pack.
        queue.reset();
        // Disposed while the source and the textures still exist, and before its own destruction.
        compressor->dispose();
        compressor.reset();
        source.reset();
        pack->unload();
        // The base fixture goes last, since the pack and the compressor both depend on its
        // textures.
        IngameStreamingMatch::TearDown();
    }

    // Not owned: it comes from the texture manager and is unloaded in TearDown, not deleted.
    CTexturePack* pack = nullptr;
    std::unique_ptr<CCricketCharacterTextureSource> source;
    std::unique_ptr<CCricketCharacterTextureCompressor> compressor;
    std::unique_ptr<CCricketCharacterTextureCompressionQueue> queue;
    CAppGpuTaskService service;
};

// Drives both kinds of loading side by side, the composed maps through the queue and the visuals
// through step, and requires both to finish.
TEST_F(IngameStreaming, MatchLoad)
{
    // Ids 0 to 10 are on side 1, 11 to 21 on side 2, and 22 and 23 on no side, which makes them
    // umpires.
    ASSERT_EQ(run("function sideOf(id) return id < 11 and 1 or id < 22 and 2 or 0 end"), "");
    makePeople(24);
    // The roles and the temperature are set before the kick. Each round steps the queue first and
    // then the people. The limit of 400 rounds makes a stalled load fail, and the message reports
    // how many were used. The finished check before the kick shows that an idle process does not
    // count as loading.
    ASSERT_EQ(run(R"lua(
        local roles = {[0] = 'batter', [1] = 'batter', [11] = 'bowler', [12] = 'keeper'}
        for id = 0, count - 1 do process:setRole(id, roles[id] or 'fielder', false, true) end
        process.temperature = 12
        assert(process:isDynamicTextureLoadFinished(), 'nothing kicked: finished')
        process:kickLoadOfAllDynamicTextures(queue, gpuTasks, nil, source)
        assert(not process:isDynamicTextureLoadFinished(), 'the maps are queued')
        for id = 0, count - 1 do process:setWantLoaded(id, true) end
        steps = 0
        local function allLoaded()
            for id = 0, count - 1 do
                if not actors:get(id).cricketVisual:isLoaded() then return false end
            end
            return true
        end
        while steps < 400 and not (process:isDynamicTextureLoadFinished() and allLoaded()) do
            stepQueue()
            step()
            steps = steps + 1
        end
        assert(process:isDynamicTextureLoadFinished(), 'the maps are done')
        assert(allLoaded(), 'everybody loaded within ' .. steps .. ' steps')
        process:makeNewLoadsVisible()
        for id = 0, count - 1 do assert(actors:get(id).visible, 'shown: ' .. id) end
    )lua"),
              "");
    // Id 22 was given the role of fielder like most of the others, so only its missing side makes
    // it an umpire.
    EXPECT_EQ(visualOf(22).category(), Streaming::kUmpireCategory);
    // Id 12 is the keeper in the role table, which is category 4.
    EXPECT_EQ(visualOf(12).category(), 4);
    // At least one round was needed, so the loop did real work and was not satisfied from the
    // start.
    EXPECT_GT(tvtest::globalNumber(L, "steps"), 0);
}

} // namespace
