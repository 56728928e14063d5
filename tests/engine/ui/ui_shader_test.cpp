// The HUD shader record: its instance made in the group's database under a
// unique id, the parameter indices found by name (-1 for those the shader
// lacks), release, and the Lua class scripts compare records through.
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/ui/CUIShader.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The tests bind HUD shader records to a small shader group that lives in a real scene database,
// then check both sides: the instance and indices the record holds, and the objects the database
// counts or finds by id. The library must be running before the database is made, and the database
// goes before the library shuts down. The last test hands records to Lua by pointer, so changes
// made here in C++ are what the next script sees.
class UIShader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        db = PDatabase::find(PDatabase::create("hud", nullptr));
        ASSERT_NE(db, nullptr);
        // Six of the ten parameters, in an order of the shader's own.
        cell = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, "cell", nullptr));
        ASSERT_NE(cell, nullptr);
        // A name's place in this array becomes its parameter index, which is what the bind test
        // expects to read back.
        const char* names[] = {"posrect", "white", "black", "colourAtlas", "uvrect", "rotation"};
        ASSERT_EQ(cell->setParameterCount(6), kPOk);
        ASSERT_EQ(cell->setPassCount(1), kPOk);
        for (int32_t i = 0; i < 6; ++i)
            ASSERT_EQ(cell->setParameterDefinition(i, names[i], i == 3 ? 5 : 0, i == 3 ? 37 : 3), kPOk);
    }
    void TearDown() override
    {
        // The group was created inside the database, so the fixture does not delete it separately.
        PDatabase::destroy(db->getHandle());
        PSceneLibrary::shutdown();
    }

    PDatabase* db = nullptr;
    PShaderGroup* cell = nullptr;
};

TEST_F(UIShader, BindMakesItsOwnInstanceAndFindsTheParameters)
{
    CUIShader first, second;
    first.bind(cell);
    ASSERT_NE(first.instance, nullptr);
    // The first instance takes the group's id with "_instance" added; a second bind finds that id
    // in use and must get another.
    EXPECT_STREQ(first.instance->getId(), "cell_instance");
    EXPECT_EQ(first.instance->getDatabase(), db);
    EXPECT_EQ(first.instance->getShaderGroup(), cell);
    const struct {
        const char* name;
        int32_t index;
    } expected[] = {
        {"colourAtlas", 3}, {"black", 2},       {"white", 1},   {"uvrect", 4},      {"uvrect_alt", -1},
        {"falloff", -1},    {"banner", -1},     {"banner_alt", -1}, {"posrect", 0}, {"rotation", 5},
    };
    // Listed in the order of the expected table, since the loop compares the two by position.
    const int32_t got[] = {first.colourAtlas, first.black,     first.white,   first.uvrect,  first.uvrectAlt,
                           first.falloff,     first.banner,    first.bannerAlt, first.posrect, first.rotation};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(got[i], expected[i].index) << expected[i].name;

    // A second record gets an instance of its own, under a unique id.
    second.bind(cell);
    ASSERT_NE(second.instance, nullptr);
    EXPECT_NE(second.instance, first.instance);
    EXPECT_STRNE(second.instance->getId(), "cell_instance");
    EXPECT_EQ(db->findObject(second.instance->getId()), second.instance);

    // Binding again gives the old instance back first.
    const int32_t objects = db->objectCount();
    // One instance goes and one is made, so the object count stays the same; an old instance left
    // behind would raise it by one.
    second.bind(cell);
    EXPECT_EQ(db->objectCount(), objects);

    // Release destroys the instance; releasing an empty record does nothing.
    first.release();
    EXPECT_EQ(first.instance, nullptr);
    EXPECT_EQ(db->findObject("cell_instance"), nullptr);
    EXPECT_EQ(db->objectCount(), objects - 1);
    first.release();
    EXPECT_EQ(first.white, 1) << "the indices stay as they were";
    // Records still holding an instance are released before TearDown destroys the database the
    // instance lives in.
    second.release();
}

TEST_F(UIShader, WithoutAGroupTheRecordStaysEmpty)
{
    CUIShader shader;
    shader.bind(cell);
    // Binding to no group also sets the indices back to -1, unlike release, which leaves them as
    // they were.
    shader.bind(nullptr);
    EXPECT_EQ(shader.instance, nullptr);
    EXPECT_EQ(shader.posrect, -1);
    EXPECT_EQ(shader.white, -1);
    EXPECT_EQ(db->findObject("cell_instance"), nullptr) << "the instance it held went";
}

TEST_F(UIShader, ScriptsCompareRecordsByValueAndMakeNone)
{
    tvtest::LuaState L(luaRegisterCUIShader);
    CUIShader a, b;
    const auto publish = [&](const char* name, CUIShader* record) {
        // Lua gets a pointer to the record, not a copy, so the later bind, release and index
        // change show in the scripts without publishing again.
        luaPushObjectPointer(L, &g_CUIShaderClassInfo, record);
        lua_setglobal(L, name);
    };
    publish("a", &a);
    publish("b", &b);
    EXPECT_EQ(tvtest::runLua(L, "assert(a == a) assert(a == b, 'two empty records are equal')"), "");
    b.bind(cell);
    EXPECT_EQ(tvtest::runLua(L, "assert(a ~= b)"), "");
    // With its instance gone b holds none, just like a, so only the indices can still tell the two
    // apart.
    b.release();
    b.white = 7;
    EXPECT_EQ(tvtest::runLua(L, "assert(a ~= b, 'an index differs')"), "");
    // runLua returns the error text and an empty string on success, so a non-empty result means
    // the script was refused.
    EXPECT_NE(tvtest::runLua(L, "local made = native.CUIShader()"), "") << "no constructor";
    EXPECT_NE(tvtest::runLua(L, "a.white = 1"), "") << "no properties";
}

} // namespace
