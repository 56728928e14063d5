// Procedural locators and spring joints built from the scripts' tables, and
// the head look-at configuration's script face.
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"
#include "tests/game/characters/characters_lua_fixture.h"

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace tvtest {
namespace {

// Builds a small skeleton and joint table in C++, lets the global Lua tables settings, locators
// and springs describe the rest, and checks what CProceduralJointSet makes of them. SetUp only
// prepares those tables, so a test can edit them in Lua before setUp, in lower case, reads them
// and returns the error text. A joint table comes from create and must go back through destroy,
// which is why its unique_ptr carries its own deleter. The last test needs none of this and uses
// the base fixture.
struct TableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

class ProceduralJointsTest : public CharactersLuaTest {
protected:
    void SetUp() override
    {
        // The base comes first because the runLua call below already needs L.
        CharactersLuaTest::SetUp();
        const int32_t root = skeleton.addJoint("Root");
        const int32_t spine = skeleton.addJoint("Spine", root);
        const int32_t chest = skeleton.addJoint("Chest", spine);
        skeleton.addJoint("Belly", spine);
        skeleton.addJoint("Pec_L", chest);
        skeleton.addJoint("Pec_R", chest);
        // When a test calls SetUp again, reset hands the earlier table to TableDeleter before the
        // new one takes its place.
        joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
        set = std::make_unique<CProceduralJointSet>();
        // Pec_L sets its own stiffness only, so its damping and maximum distance must come from
        // settings. Its single input names one locator and one joint, which covers both kinds of
        // point.
        ASSERT_EQ(runLua(L, R"(
            settings = { defaultMaxSpringDist = 0.2, defaultSpringStiffness = 30, defaultSpringDamping = 0.7 }
            springs = {
                Pec_L = { type = "chest", referenceRotation = vec3(0, 0, 0), referenceTranslation = vec3(0, 0.1, 0),
                          springStiffness = 12,
                          inputs = { { distance = 0.3, rotationModifier = vec3(1, 0, 0),
                                       translationModifier = vec3(0, 1, 0), locators = { "zLoc", "Belly" } } } },
            }
            locators = { zLoc = { translation = vec3(0, 0.2, 0.1), parent = "Chest" } }
        )"),
                  "");
    }

    // Differs from the fixture's SetUp by its first letter only. The push order fixes the indexes:
    // settings ends at -3, locators at -2 and springs at -1, so a change to one must change the
    // other. runProtected turns a Lua error into the returned text.
    std::string setUp()
    {
        return runProtected(L, [this] {
            lua_getglobal(L, "settings");
            lua_getglobal(L, "locators");
            lua_getglobal(L, "springs");
            set->setUpFromLua(L, *joints, -3, -2, -1);
        });
    }

    // Members are destroyed in reverse order, so the set and the joint table go before the
    // skeleton that the table was created from.
    CCharacterSkeleton skeleton;
    std::unique_ptr<CJointTable, TableDeleter> joints;
    std::unique_ptr<CProceduralJointSet> set;
};

TEST_F(ProceduralJointsTest, ResolvesPointsAndDefaults)
{
    ASSERT_EQ(setUp(), "");
    ASSERT_EQ(set->locators.count, 1);
    EXPECT_EQ(set->locators.items[0].parentJoint, joints->findJoint("Chest"));
    EXPECT_FLOAT_EQ(set->locators.items[0].translation.z, 0.1f);
    ASSERT_EQ(set->springs.count, 1);
    const CSpringJoint& spring = set->springs.items[0];
    EXPECT_EQ(spring.joint, joints->findJoint("Pec_L"));
    EXPECT_GE(joints->findJoint("Chest"), 0) << "the spring's parent joint is added with it";
    EXPECT_FLOAT_EQ(spring.springStiffness, 12.0f);
    EXPECT_FLOAT_EQ(spring.springDamping, 0.7f) << "missing: the settings' default";
    EXPECT_FLOAT_EQ(spring.maxSpringDist, 0.2f);
    ASSERT_EQ(spring.inputs.count, 1);
    // A spring holds indexes into the set's shared inputs array, not the input records, so each
    // lookup takes two steps.
    const CSpringJointInput& input = set->inputs.items[spring.inputs.items[0]];
    // A locator is stored as the complement of its index: zLoc is locator 0, so pointA is ~0,
    // which is -1. Joints are 0 or more, so the sign tells the two apart.
    EXPECT_EQ(input.pointA, ~0) << "a locator defined after the spring still resolves";
    EXPECT_EQ(input.pointB, joints->findJoint("Belly"));
    // Equality alone would also hold if Belly had been found on neither side.
    EXPECT_GE(input.pointB, 0);
    EXPECT_FALSE(input.invert);
    EXPECT_EQ(input.scaleModifier.x, 0.0f);
}

TEST_F(ProceduralJointsTest, SettingUpTwiceEqualsOnce)
{
    ASSERT_EQ(setUp(), "");
    auto once = std::make_unique<CProceduralJointSet>();
    once->copyFrom(*set);
    // Counted after the first run, which may itself add joints; only the second run must add none.
    const int32_t entries = joints->count();
    ASSERT_EQ(setUp(), "");
    EXPECT_EQ(joints->count(), entries);
    ASSERT_EQ(set->locators.count, once->locators.count);
    ASSERT_EQ(set->springs.count, once->springs.count);
    ASSERT_EQ(set->inputs.count, once->inputs.count);
    // memcmp looks at each byte of the record, padding included, so a rebuilt record must match in
    // more than its field values.
    EXPECT_EQ(memcmp(&set->locators.items[0], &once->locators.items[0], sizeof(CProceduralLocator)), 0);
    EXPECT_EQ(memcmp(&set->springs.items[0], &once->springs.items[0], sizeof(CSpringJoint)), 0);
    EXPECT_EQ(memcmp(&set->inputs.items[0], &once->inputs.items[0], sizeof(CSpringJointInput)), 0);

    set->clear();
    EXPECT_EQ(set->locators.count + set->springs.count + set->inputs.count, 0);
    set->setSkeletonValues(skeleton, 0.5f, "Body");
    EXPECT_EQ(set->skeletonScale, 1.0f);
    EXPECT_EQ(set->stepValue, 0.5f);
}

struct BadTableCase {
    const char* script;
    const char* error;
};

TEST_F(ProceduralJointsTest, BadTablesAreLuaErrors)
{
    // The two count cases sit one past their limits: 33 locators against 32 and 11 inputs against
    // 10. The others break a name, a required default or a type.
    const BadTableCase cases[] = {
        {"for i = 1, 33 do locators['l' .. i] = { translation = vec3(0, 0, 0), parent = 'Root' } end",
         "more than 32 locators"},
        {"springs.Pec_L.inputs = {} for i = 1, 11 do springs.Pec_L.inputs[i] = springs.Pec_R_input end",
         "more than 10 inputs of one spring"},
        {"springs.Pec_L.inputs[1].locators = { 'zLoc', 'Nowhere' }", "\"Nowhere\" names neither"},
        {"settings.defaultSpringDamping = nil", "defaultSpringDamping"},
        {"locators.zLoc.parent = 'Tail'", "no joint \"Tail\""},
        {"springs.Pec_L.inputs[1].scaleModifier = 'big'", "vec3"},
    };
    for (const BadTableCase& c : cases) {
        TearDown(); // a fresh state and set for each case
        SetUp();
        // The second case empties inputs and then needs an entry to repeat 11 times, so the first
        // input is saved before the case's script runs. This edit must succeed; the error is
        // expected from setUp alone.
        ASSERT_EQ(runLua(L, std::string("springs.Pec_R_input = springs.Pec_L.inputs[1] ") + c.script), "");
        const std::string error = setUp();
        // An empty text, meaning that the set-up went through, fails here as well.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
    }
}

TEST_F(CharactersLuaTest, HeadLookAtConfigStartsAtZeroAndClonesApart)
{
    EXPECT_EQ(runLua(L, R"(
        local c = CCricketHeadLookAtConfig()
        for _, k in ipairs({ "lookAtYawMin", "tiltUprightAfterCosAngle", "lookAwayLerp",
                             "eyeLidInwardZAxisRotationMultiplier", "headPivotZOffset" }) do
            assert(c[k] == 0, k)
        end
        c.neckWeight = 0.5
        local d = c:clone()
        d.neckWeight = 0.25
        d.eyeLidDownZAxisTranslationMultiplier = 2
        assert(c.neckWeight == 0.5 and d.neckWeight == 0.25)
        assert(c.eyeLidDownZAxisTranslationMultiplier == 0)
    )"),
              "");
}

} // namespace
} // namespace tvtest
