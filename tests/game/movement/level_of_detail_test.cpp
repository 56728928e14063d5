// Level of detail: the level chosen from the projected size, and the model
// parts a CLodModel shows for a level, a hide level, a disabled group, a
// missing level, a forced level, a detached model and weak views.
#include "engine/scene/objects/PNode.h"
#include "game/movement/lod/CLodCalculation.h"
#include "game/movement/lod/CLodModel.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a projected size becomes a level and how a level becomes visible model parts. The
// calculation is first tested alone, without a scene. The fixture then places two models,
// describes their groups in Lua and compares the heads left visible after each switch; scripts act
// through Lua globals while the C++ side reads node visibility and records. The last test joins
// both halves through one pool of indices, written by the calculation and read by the switch
// process.
TEST(LodCalculation, TheFirstThresholdExceededGivesTheLevel)
{
    CLodCalculationConfig config;
    for (float t : {0.5f, 0.2f, 0.1f})
        ASSERT_TRUE(config.add(t));
    struct Case {
        float size;
        int32_t level;
    };
    // Sizes of a 1.8 m object at 2, 10, 30 and 100 m with a 45 degree view.
    const Case cases[] = {{1.8f, 0}, {0.36f, 1}, {0.12f, 2}, {0.036f, 2}, {0.5f, 1}, {0.2f, 2}, {0.5001f, 0}};
    // The comparison is strict: 0.5 does not exceed the first threshold and gets level 1, while
    // 0.5001 gets level 0. A size that exceeds none, such as 0.036, gets the last level, 2, not
    // one beyond it.
    for (const Case& c : cases)
        EXPECT_EQ(CLodCalculationProcess::levelOf(config, c.size), c.level) << c.size;
    EXPECT_TRUE(config.add(0.05f));
    EXPECT_TRUE(config.add(0.01f));
    EXPECT_FALSE(config.add(0.001f)) << "five thresholds at most";
    EXPECT_EQ(config.count, 5);
}

// A player model: groups A (A0, A1, A2), H (H0, H1, H2) and M (M0, M2), each
// head with one child; a kit model with K0 and K1.
std::string lodNode(const std::string& name)
{
    return "<RENDERNODE stopTraversal=\"0\" id=\"" + name + "\" nickname=\"" + name + "\" >\n" +
           bodytest::placement() + "<NODE stopTraversal=\"0\" id=\"" + name + "c\" >\n" + bodytest::placement() +
           "</NODE>\n</RENDERNODE>\n";
}

// Places both models and builds one description for them. A group takes effect for the model that
// has its heads, so the same description serves both init calls.
class LevelOfDetail : public bodytest::BodyScene {
protected:
    void SetUp() override
    {
        BodyScene::SetUp();
        std::string nodes;
        for (const char* name : {"A0", "A1", "A2", "H0", "H1", "H2", "M0", "M2"})
            nodes += lodNode(name);
        files->write("player.xml", bodytest::model("player", "", nodes));
        files->write("kit.xml", bodytest::model("kit", "", lodNode("K0") + lodNode("K1")));
        for (const char* name : {"player", "kit"}) {
            CModel* placed = files->place((std::string(name) + ".xml").c_str());
            ASSERT_TRUE(placed->isReadyForUse()) << name;
            lodModels.push_back(placed);
            luaPushObjectPointer(L, &g_CModelClassInfo, placed);
            lua_setglobal(L, name);
        }
        // The groups cover the odd cases: M has no node for level 1, N none for level 0, E has no
        // levels, and H has hide index 2 although a head H2 exists for that level.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            description = CLodModelDescription()
            local function group(name, levels, hide)
                local node = description:addNode(name, #levels)
                for _, level in ipairs(levels) do node:addLod(level) end
                if hide then node:setHideLodIndex(hide) end
            end
            group("A", {"A0", "A1", "A2"})
            group("H", {"H0", "H1", "H2"}, 2)
            group("M", {"M0", "Mx", "M2"})
            group("N", {"Nx", "A1"})
            group("K", {"K0", "K1"})
            group("E", {})
        )lua"),
                  "");
    }
    // The shown heads among the names, as one text ("A1 H1").
    std::string shown(const std::vector<const char*>& names) const
    {
        // The models are searched in placing order and the first hit counts. A name found in
        // neither is left out just like a hidden one, so a misspelt name would read as hidden.
        std::string out;
        for (const char* name : names) {
            PNode* node = nullptr;
            for (CModel* model : lodModels)
                if (!node)
                    node = model->findNode(name);
            if (node && !node->isHidden())
                out += (out.empty() ? "" : " ") + std::string(name);
        }
        return out;
    }

    std::vector<CModel*> lodModels;
};

const std::vector<const char*> kLodHeads = {"A0", "A1", "A2", "H0", "H1", "H2", "M0", "M2", "K0", "K1"};

// The cases run in sequence on one CLodModel, so each must also undo the one before: A0, hidden by
// level 5, has to come back at -3.
TEST_F(LevelOfDetail, SetLodShowsOneHeadPerGroup)
{
    struct Case {
        const char* script;
        const char* shown;
        int32_t lod;
    };
    // At level 1 group M has no node and shows M2, the next one present. Level 5 lies past every
    // group, so A, M and K show their last heads, but H vanishes because 5 is not below its hide
    // index 2. A negative level shows the same heads as level 0.
    const Case cases[] = {
        {"m:setLod(1)", "A1 H1 M2 K1", 1},
        {"m:setLod(5)", "A2 M2 K1", 5},
        {"m.lod = -3", "A0 H0 M0 K0", -3},
        {"m:setLod(0)", "A0 H0 M0 K0", 0},
        {"m:setLod(2)", "A2 M2 K1", 2},
    };
    ASSERT_EQ(tvtest::runLua(L, "m = CLodModel() m:init(player, description) m:init(kit, description)"), "");
    EXPECT_EQ(shown(kLodHeads), "A0 A1 A2 H0 H1 H2 M0 M2 K0 K1") << "nothing changes before a level is set";
    for (const Case& c : cases) {
        ASSERT_EQ(tvtest::runLua(L, c.script), "") << c.script;
        EXPECT_EQ(shown(kLodHeads), c.shown) << c.script;
        // The level reads back as it was given, 5 or -3, although the choice of heads is limited
        // to those present.
        ASSERT_EQ(tvtest::runLua(L, "lod = m.lod"), "");
        lua_getglobal(L, "lod");
        EXPECT_EQ(lua_tointeger(L, -1), c.lod) << c.script;
        lua_settop(L, -2);
    }
    lua_getglobal(L, "m");
    auto* m = static_cast<CLodModel*>(luaCheckClassArgument(L, &g_CLodModelClassInfo, -1));
    lua_settop(L, -2);
    EXPECT_EQ(m->getRecordCount(), 4) << "A, H and M of the player, K of the kit; N and E have no level 0";
    EXPECT_EQ(m->getLargestLevelCount(), 3);
    CLodModel::Record* a = m->findNodeRecord(paString::fromCString("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->heads.getCount(), 3);
    EXPECT_EQ(a->counts[1], 1) << "A1's one child";
    // Disabling acts on the whole group: level 0 would show A0, but with the record off none of
    // A's heads is visible.
    CLodModel::setLodNodeRecordEnabled(a, false);
    ASSERT_EQ(tvtest::runLua(L, "m:setLod(0)"), "");
    EXPECT_EQ(shown(kLodHeads), "H0 M0 K0") << "a disabled group is hidden";
    ASSERT_EQ(tvtest::runLua(L, "m:dispose()"), "");
}

// The kit is detached before any level is set, while all heads are still visible. If its record
// were kept, setLod(1) would hide K0, so seeing both K0 and K1 proves that the switch no longer
// reaches it.
TEST_F(LevelOfDetail, DetachRemovesExactlyTheRecordsOfThatModel)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        m = CLodModel() m:init(player, description) m:init(kit, description)
        m:detach(kit)
        m:setLod(1)
    )lua"),
              "");
    EXPECT_EQ(shown(kLodHeads), "A1 H1 M2 K0 K1") << "the kit is no longer switched";
    lua_getglobal(L, "m");
    auto* m = static_cast<CLodModel*>(luaCheckClassArgument(L, &g_CLodModelClassInfo, -1));
    lua_settop(L, -2);
    EXPECT_EQ(m->getModelCount(), 1);
    EXPECT_EQ(m->findNodeRecord(paString::fromCString("K")), nullptr);
    ASSERT_EQ(tvtest::runLua(L, "m:dispose()"), "");
}

// A view works on the owner's records and may not take models itself, so its init raises an error,
// which pcall catches. bodySwap raises one too, as the owner was never given the kit. Since
// neither object holds the kit, K0 and K1 stay visible throughout.
TEST_F(LevelOfDetail, WeakViewsShareRecordsAndOutliveNothing)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        owner = CLodModel() owner:init(player, description)
        view = CLodModel() view:makeWeakReference(owner)
        view:setLod(1)
        local ok, err = pcall(function() view:init(kit, description) end)
        assert(not ok and err:find("weak reference"), err)
        ok, err = pcall(function() owner:bodySwap(kit, player, description) end)
        assert(not ok and err:find("does not hold"), err)
        view:dispose()
    )lua"),
              "");
    EXPECT_EQ(shown(kLodHeads), "A1 H1 M2 K0 K1") << "the view set the owner's records";
    ASSERT_EQ(tvtest::runLua(L, "owner:setLod(0)"), "");
    EXPECT_EQ(shown(kLodHeads), "A0 H0 M0 K0 K1") << "disposing the view kept them";
    // The view was already disposed above; now the owner goes too, first by dispose and then by
    // collection. Calling setLod on the view must still raise no error and change nothing, or A0
    // would give way to A2 or A1. The collection runs twice because Lua frees an object with a
    // finalizer only in a cycle after the finalizer ran.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        owner:dispose()
        view:setLod(2)
        owner = nil
        collectgarbage() collectgarbage()
        view:setLod(1)
        view = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(shown(kLodHeads), "A0 H0 M0 K0 K1");
}

// Player 0 gets level 1 from 10 m up and 0 from 2 m up, while player 1, about 30 m off, stays at
// 2. Without the position pool both use the predicted (0, 100) and get 2. The minimum 3 lifts the
// result past the last level, and a single threshold leaves only level 0, even at 100 m. In Lua,
// adding to a full config raises an error: after clear and one add, four more fit and the fifth
// fails.
TEST_F(LevelOfDetail, CalculationAndSwitchingOverPools)
{
    // Player 0 at the origin, 1 at 30 m; the camera above the origin's ground.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CPositionInfo, CScaleInfo, vec2, CLodIndex, CLodModelRecord}) do InitIdPoolType(T) end
        ids = CIdManager()
        list = CIdList(ids)
        positions = CIdPool[CPositionInfo](2)
        scales = CIdPool[CScaleInfo](2)
        predicted = CIdPool[vec2](2)
        indices = CIdPool[CLodIndex](2)
        lodModels = CIdPool[CLodModelRecord](2)
        m = CLodModel() m:init(player, description)
        for id = 0, 1 do
            ids:allocateId(0) list:insert(id)
            local p = CPositionInfo() p.position = vec2(0, id * 30) positions:insert(id, p, ids)
            scales:insert(id, CScaleInfo(), ids)
            predicted:insert(id, vec2(0, 100), ids)
            indices:insert(id, CLodIndex(), ids)
        end
        lodModels:insert(0, m.record, ids)
        calc = CLodCalculationProcess(ids)
        calc.config:add(0.5) calc.config:add(0.2) calc.config:add(0.1)
        calc.lodIndexPool = indices
        function levels()
            return indices:get(0).index .. " " .. indices:get(1).index
        end
        calc.positionInfoPool = positions
        calc.scalePool = scales
        calc:update(list, vec3(0, 0, 10), 45)
        assert(levels() == "1 2", levels())
        calc:update(list, vec3(0, 0, 2), 45)
        assert(levels() == "0 2", levels())
        calc.scalePool = nil
        calc.predictedPosPool = predicted
        calc:update(list, vec3(0, 0, 2), 45)
        assert(levels() == "0 2", "without scales the positions are not used")
        calc.scalePool = scales
        calc.positionInfoPool = nil
        calc:update(list, vec3(0, 0, 2), 45)
        assert(levels() == "2 2", "the predicted positions: " .. levels())
        calc.config.minimum = 3
        calc:update(list, vec3(0, 5, 100), 45)
        assert(levels() == "3 3", levels())
        calc.config:clear() calc.config:add(0.5)
        calc.config.minimum = 0
        calc:update(list, vec3(0, 0, 100), 45)
        assert(levels() == "0 0", "one threshold: level 0")
        local ok, err = pcall(function() for _ = 1, 5 do calc.config:add(0.1) end end)
        assert(not ok and err:find("at most 5"), err)

        switch = CLodSwitchProcess(ids)
        switch:update(list)
        switch.actorLodModelPool = lodModels
        switch.actorLodIndexPool = indices
        local i = indices:get(0) i.index = 2 indices:set(0, i)
        switch:update(list)
        assert(m.lod == 2, m.lod)
        switch.forceLod = 0
        switch:update(list)
        assert(m.lod == 0, m.lod)
    )lua"),
              "");
    // The first switch update runs before its pools are set and must simply pass. Afterwards index
    // 2 gives m.lod 2, and forceLod 0 then overrides that index, which leaves A0 visible. Player 1
    // has an index but no entry in the model pool.
    EXPECT_EQ(shown({"A0", "A1", "A2"}), "A0");
    ASSERT_EQ(tvtest::runLua(L, "m:dispose()"), "");
}

} // namespace
