// The character shader set: which database and shader a material picks,
// what it binds, what happens when its databases or textures are missing,
// and where its instances go among the stages.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/characters/paCharacterShaderSet.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "platform/gfx/device.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/texture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::ContractParameter;
using tvtest::render::GroupDesc;
using tvtest::render::SceneKit;

// The parameters every fixture group declares: the samplers the set binds,
// one vector and one float a material may set, and a sampler a material
// parameter names (which it must leave alone).
const std::vector<ContractParameter> kGroupParameters = {
    {"col_map", "texture"},     {"col_map2", "texture"},     {"col_map3", "texture"},
    {"col_map4", "texture"},    {"decal_map", "texture"},    {"clm_map", "texture"},
    {"MasksSampler", "texture"}, {"MicrodetailSampler", "texture"}, {"reflect_map", "texture"},
    {"NormalSampler", "texture"}, {"tint", "float4"},        {"gloss", "float"},
};

// The groups of each database, as the table below expects them.
std::map<std::string, std::vector<std::string>> fixtureGroups()
{
    std::map<std::string, std::vector<std::string>> groups;
    // Indexing the map is enough to create an entry, so a database without groups of its own still
    // gets a file and does not count as missing.
    for (const char* name : paCharacterShaderSet::kDatabaseNames)
        groups[name];
    groups["character_debug_skinned"] = {"character_debug_skinned_skinned"};
    groups["character_debug_static"] = {"character_debug_static_static"};
    groups["character_shadow_skinned"] = {"character_shadow_skinned_skinned", "character_shadow_skinned_skinnedstencil"};
    groups["character_shadow_static"] = {"character_shadow_static_static", "character_shadow_static_staticstencil"};
    // Two kinds, five layer suffixes and two reflection suffixes make 20 databases, each with
    // three pass groups.
    for (const char* kind : {"skinned", "static"})
        for (const char* layer : {"", "col2", "col23", "col234", "col3"})
            for (const char* reflective : {"", "r"}) {
                // The underscore goes in only before a non-empty layer, and the reflection letter
                // follows directly. So "static", "col23" and "r" give
                // "character_game_static_col23r", while an empty layer with "r" gives
                // "character_game_staticr".
                const std::string database = std::string("character_game_") + kind + (*layer ? "_" : "") + layer +
                                             reflective;
                // "character_game_skinnedr_" + pass, "character_game_skinned_col3r_" + pass.
                for (const char* pass : {"opaque", "transparent", "transparentopaque"})
                    groups[database].push_back(database + "_" + pass);
            }
    // These databases do not follow the layer scheme. Their group names end in a word of their
    // own, and only hair has one group per pass.
    groups["character_game_skinned_eye"] = {"character_game_skinned_eye_eye"};
    groups["character_game_skinned_face"] = {"character_game_skinned_face_skin"};
    groups["character_game_skinned_hair"] = {"character_game_skinned_hair_hairopaque",
                                             "character_game_skinned_hair_hairtransparent"};
    groups["character_game_static_bat"] = {"character_game_static_bat_bat"};
    return groups;
}

// Each database made in memory and saved by the scene library's XML writer
// as "shaders/<name>.shader.pc.zada". The debug static group names its
// position stream with a render type the model does not bind.
void writeShaderDatabases(const std::vector<std::string>& leaveOut = {})
{
    // Names in leaveOut get no file, which is how a test makes a database missing for the set.
    for (const auto& [database, groups] : fixtureGroups()) {
        if (std::find(leaveOut.begin(), leaveOut.end(), database) != leaveOut.end())
            continue;
        // Each database gets its own kit, so the groups saved in one file never mix with those of
        // another.
        SceneKit kit(("fixture_" + database).c_str());
        for (const std::string& name : groups) {
            GroupDesc desc;
            desc.name = name;
            desc.parameters = kGroupParameters;
            // Only the plain shadow groups declare this parameter. The shadow stage keeps an
            // instance as a caster because of it, so the registration test depends on its absence
            // from the other groups.
            if (name == "character_shadow_skinned_skinned" || name == "character_shadow_static_static")
                desc.parameters.push_back({"ShadowSourcePosition0", "float4"});
            // The groups are saved without programs, as the tests look only at names, parameters,
            // streams and pass masks.
            desc.programs = false;
            // The stencil shadows and the transparent game shaders are soft
            // cut-outs: all three pass bits.
            if (name.find("stencil") != std::string::npos || name.find("_transparent") != std::string::npos)
                desc.passMasks = {1, 2, 4};
            // The search for "_transparent" also matches the "_transparentopaque" groups, but not
            // "hairtransparent", where no underscore stands before the word. The hair group
            // therefore keeps the default masks.
            PShaderGroup* group = kit.group(desc);
            // A fatal assertion in a helper leaves only the helper. The calling test is marked as
            // failed but still runs on, with the remaining databases unwritten.
            ASSERT_NE(group, nullptr) << name;
            if (name == "character_debug_static_static") {
                // The count comes first, because the three calls below fill slots by index. Slot 0
                // is the one the set is expected to change from "SkinnableVertex" to "Vertex".
                ASSERT_EQ(group->setStreamDefinitionCount(3), kPOk);
                ASSERT_EQ(group->setStreamDefinition(0, "Position", PRenderType::find("SkinnableVertex")), kPOk);
                ASSERT_EQ(group->setStreamDefinition(1, "Normal", PRenderType::find("Normal")), kPOk);
                ASSERT_EQ(group->setStreamDefinition(2, "Colour", PRenderType::find("Color")), kPOk);
            }
        }
        SceneMemoryStream out;
        PXmlFile file(&out, kit.database());
        ASSERT_EQ(kit.database()->save(file), kPOk) << database;
        out.close();
        const std::vector<uint8_t> bytes = out.written();
        // The path is relative to the working directory, and ofstream creates no directories, so
        // "shaders" must exist before this runs.
        std::ofstream("shaders/" + database + ".shader.pc.zada", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// Turns a database name into its index in kDatabaseNames, or -1 when the name is not listed. The
// caller casts the index to paCharacterShaderSet::Database, so the names must stand in the order
// of that enum.
int32_t roleOf(const char* database)
{
    for (int32_t i = 0; i < paCharacterShaderSet::kDatabaseCount; ++i)
        if (std::strcmp(paCharacterShaderSet::kDatabaseNames[i], database) == 0)
            return i;
    return -1;
}

// Holds what a shader set needs: a headless device, a texture manager reading from a fake blob
// source, and a model database to receive the instances. Tests write the shader files first and
// then call makeSet, because the set loads its databases when it is constructed.
class CharShaderSet : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        // The probe is reset before this test's device exists and again after it is released, so
        // neither neighbouring test sees a leftover result.
        resetDepthTextureProbe();
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        // Files come only from blobs, so a texture that a test has not added there stays without
        // data.
        textures = new paTextureManager(&blobs, nullptr, nullptr, nullptr, device);
        // The fixture keeps the database's number and not a pointer. The model() helper looks it
        // up on every call, so a test may destroy the database and make another.
        models = PDatabase::create("model", nullptr);
    }
    void TearDown() override
    {
        // The order matters: the set gives its textures back to the manager, so it goes first. The
        // model database, whose instances can also hold textures, follows, and then the manager
        // and the device beneath it.
        set.reset();
        PDatabase::destroy(models);
        delete textures;
        device->release();
        resetDepthTextureProbe();
        SceneAssetTest::TearDown();
    }
    // Builds a set without any stages. The settings are written before the constructor runs. When
    // a set already exists, the new one is complete before the old one is destroyed, so a test
    // that wants them apart must reset set itself.
    paCharacterShaderSet& makeSet(int32_t reflection = 0, int32_t decals = 0)
    {
        settings.characterReflection = reflection;
        settings.decals = decals;
        set = std::make_unique<paCharacterShaderSet>(&settings, manager, textures, nullptr, nullptr);
        return *set;
    }
    PDatabase* model() const { return PDatabase::find(models); }
    // Gives "(none)" both for a null instance and for an instance without a group, so the string
    // checks never receive a null pointer.
    static const char* groupName(const PShaderInstance* instance)
    {
        const PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
        return group ? group->getId() : "(none)";
    }
    // The texture the instance's parameter holds, null when none.
    static const void* textureOf(const PShaderInstance* instance, const char* name)
    {
        // A negative index means that the group does not declare the parameter. The result is then
        // null, just as for a sampler that nothing was bound to, so a null alone does not tell the
        // two apart.
        const int32_t index = instance->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? instance->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }

    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    tvtest::FakeBlobSource blobs;
    paTextureManager* textures = nullptr;
    CGraphicsSettings settings{true};
    std::unique_ptr<paCharacterShaderSet> set;
    uint32_t models = 0;
};

// The options stay in an ordered list and not a map, because a material may repeat a name and the
// first entry is the one that counts.
struct Option {
    const char* name;
    bool enabled;
};

// One material's pick and what it must come to.
struct NameCase {
    // The reason labels the row in failure messages through SCOPED_TRACE.
    const char* why;
    const char* className;
    const char* pass;
    std::vector<Option> options;
    int32_t reflection, decals;
    bool skinned;
    // Component 10 has a rule of its own: unless the material name contains "handle", in any case,
    // the bat shader is picked, whatever the class and even when skinned is true.
    int32_t component;
    const char* materialName;
    const char* database; // the expected group's database
    const char* shader;   // the expected group; null: the instance has none
    // The expected values of the two output flags. They are checked even where the row expects no
    // group.
    bool opaque, shadow;
};

TEST_F(CharShaderSet, NameTable)
{
    writeShaderDatabases();
    // Layer 4 counts only on top of layers 2 and 3, so this pair comes down to "col3".
    const std::vector<Option> col34 = {{"opt_col_map3", true}, {"opt_col_map4", true}};
    const std::vector<Option> col34r = {{"opt_col_map3", true}, {"opt_col_map4", true}, {"opt_reflection", true}};
    const std::vector<Option> reflect = {{"opt_reflection", true}};
    // For an ordinary class the name grows from the kind, the layers and the reflection letter,
    // and the lower-cased pass is added last. Layers need the decals setting, and reflection needs
    // both its setting and the material's option. With both settings at 1, col34r and "Opaque"
    // give "character_game_skinned_col3r_opaque". Skin, hair, eye, bat and shadow classes skip the
    // layers.
    const NameCase cases[] = {
        {"col3 and col4 without col2 is col3", "maya-cloth", "Opaque", col34, 0, 1, true, 0, "shirt",
         "character_game_skinned_col3", "character_game_skinned_col3_opaque", true, false},
        {"the same with reflection", "maya-cloth", "Opaque", col34r, 1, 1, true, 0, "shirt",
         "character_game_skinned_col3r", "character_game_skinned_col3r_opaque", true, false},
        {"no layer with reflection changes the prefix", "maya-cloth", "Opaque", reflect, 1, 0, true, 0, "shirt",
         "character_game_skinnedr", "character_game_skinnedr_opaque", true, false},
        {"the setting off ignores opt_reflection", "maya-cloth", "Opaque", col34r, 0, 1, true, 0, "shirt",
         "character_game_skinned_col3", "character_game_skinned_col3_opaque", true, false},
        {"the material off ignores the setting", "maya-cloth", "Opaque", col34, 1, 1, true, 0, "shirt",
         "character_game_skinned_col3", "character_game_skinned_col3_opaque", true, false},
        {"col2 and col3 is col23", "maya-cloth", "opaque", {{"opt_col_map2", true}, {"opt_col_map3", true}}, 0, 1,
         true, 0, "shirt", "character_game_skinned_col23", "character_game_skinned_col23_opaque", true, false},
        {"all three is col234, static", "maya-cloth", "opaque",
         {{"opt_col_map2", true}, {"opt_col_map3", true}, {"opt_col_map4", true}, {"opt_reflection", true}}, 1, 1,
         false, 0, "cap", "character_game_static_col234r", "character_game_static_col234r_opaque", true, false},
        {"col2 alone", "maya-cloth", "Transparent", {{"opt_col_map2", true}, {"opt_col_map4", true}}, 0, 1, true, 0,
         "shirt", "character_game_skinned_col2", "character_game_skinned_col2_transparent", false, false},
        {"col4 alone is no layer", "maya-cloth", "opaque", {{"opt_col_map4", true}}, 0, 1, true, 0, "shirt",
         "character_game_skinned", "character_game_skinned_opaque", true, false},
        {"decals off ignores every layer", "maya-cloth", "opaque", col34, 0, 0, true, 0, "shirt",
         "character_game_skinned", "character_game_skinned_opaque", true, false},
        {"the first option of a name decides", "maya-cloth", "opaque",
         {{"opt_col_map2", false}, {"opt_col_map2", true}}, 0, 1, true, 0, "shirt", "character_game_skinned",
         "character_game_skinned_opaque", true, false},
        {"skin in any case", "MAYA-Skin", "opaque", col34, 1, 1, true, 0, "face", "character_game_skinned_face",
         "character_game_skinned_face_skin", true, false},
        {"hair takes the pass, lower-cased", "maya-hair", "TRANSPARENT", {}, 0, 0, true, 0, "hair",
         "character_game_skinned_hair", "character_game_skinned_hair_hairtransparent", false, false},
        {"eye", "Maya-Eye", "opaque", {}, 0, 0, true, 0, "eyes", "character_game_skinned_eye",
         "character_game_skinned_eye_eye", true, false},
        {"bat", "maya-bat", "opaque", {}, 0, 0, false, 0, "blade", "character_game_static_bat",
         "character_game_static_bat_bat", true, false},
        {"bat is compared with its case", "Maya-Bat", "opaque", {}, 0, 0, false, 0, "blade", "character_game_static",
         "character_game_static_opaque", true, false},
        {"component 10 without handle is the bat", "maya-skin", "opaque", {}, 0, 0, true, 10, "blade_wood",
         "character_game_static_bat", "character_game_static_bat_bat", true, false},
        {"component 10 keeps a handle's class in any case", "maya-skin", "opaque", {}, 0, 0, true, 10, "Bat_HANDLE",
         "character_game_skinned_face", "character_game_skinned_face_skin", true, false},
        {"the handle rule is component 10's alone", "maya-skin", "opaque", {}, 0, 0, true, 9, "blade",
         "character_game_skinned_face", "character_game_skinned_face_skin", true, false},
        {"shadow is the stencil shadow", "maya-shadow", "opaque", {}, 0, 0, true, 0, "blob",
         "character_shadow_skinned", "character_shadow_skinned_skinnedstencil", false, true},
        {"static shadow", "Maya-Shadow", "opaque", {}, 0, 0, false, 0, "blob", "character_shadow_static",
         "character_shadow_static_staticstencil", false, true},
        {"as2_bodyprop is an empty class with pass opaque", "AS2_BodyProp", "transparent", {}, 0, 0, true, 0, "pad",
         "character_game_skinned", "character_game_skinned_opaque", true, false},
        {"a pass the database lacks: no group", "maya-cloth", "sparkly", {}, 0, 0, true, 0, "shirt",
         "character_game_skinned", nullptr, true, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.why);
        paCharacterShaderSet& shaders = makeSet(c.reflection, c.decals);
        // Every name must have loaded, or a row could end without a group because of a missing
        // file and not because of the pick.
        ASSERT_EQ(shaders.missingDatabaseCount(), 0);
        // The material only points at this array, so the vector is filled before its data is taken
        // and must live until the shader is made.
        std::vector<paCharacterMaterialOption> options;
        for (const Option& o : c.options)
            options.push_back({o.name, o.enabled});
        paCharacterMaterial material;
        material.name = c.materialName;
        material.className = c.className;
        material.passName = c.pass;
        material.options = options.data();
        material.optionCount = int32_t(options.size());
        // Both flags start as the opposite of what is expected, so a call that leaves one
        // unwritten fails the row.
        bool opaque = !c.opaque, shadow = !c.shadow;
        PShaderInstance* instance =
            shaders.createMaterialShader(model(), nullptr, nullptr, &material, c.skinned, c.component, &opaque, &shadow);
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->getId(), c.materialName) << "the instance takes the material's name";
        EXPECT_EQ(instance->getDatabase(), model());
        EXPECT_STREQ(groupName(instance), c.shader ? c.shader : "(none)");
        // The database is checked apart from the group name. The set hands out a CDatabase, while
        // a group knows its PDatabase, so the comparison goes through getDatabase().
        const CDatabase* expected = shaders.database(paCharacterShaderSet::Database(roleOf(c.database)));
        ASSERT_NE(expected, nullptr) << c.database;
        if (c.shader && instance->getShaderGroup())
            EXPECT_EQ(instance->getShaderGroup()->getDatabase(), expected->getDatabase()) << c.database;
        EXPECT_EQ(opaque, c.opaque);
        EXPECT_EQ(shadow, c.shadow);
        // Many rows use the material name "shirt", and a second instance of the same name in one
        // database gets a different id. A new model database for each row keeps the id check true.
        set.reset();
        PDatabase::destroy(models);
        models = PDatabase::create("model", nullptr);
    }
}

TEST_F(CharShaderSet, DebugShadowAndPropPicks)
{
    writeShaderDatabases();
    paCharacterShaderSet& shaders = makeSet();
    // A null material is a valid request and selects the debug shader, where only the skinned flag
    // decides between the two databases.
    EXPECT_STREQ(groupName(shaders.createMaterialShader(model(), nullptr, nullptr, nullptr, true, 0, nullptr, nullptr)),
                 "character_debug_skinned_skinned");
    EXPECT_STREQ(groupName(shaders.createMaterialShader(model(), nullptr, nullptr, nullptr, false, 0, nullptr, nullptr)),
                 "character_debug_static_static");
    EXPECT_STREQ(groupName(shaders.createPropMaterialShader(model(), nullptr, nullptr, nullptr, true, 0, nullptr,
                                                            nullptr)),
                 "character_debug_skinned_skinned")
        << "without a material the prop variant is the debug shader too";
    // The plain and stencil shadows share a database for each kind and differ only in the group:
    // "_static" is the plain one here and "_staticstencil" the other.
    EXPECT_STREQ(groupName(shaders.shadowShader(model(), true)), "character_shadow_skinned_skinned");
    EXPECT_STREQ(groupName(shaders.shadowShader(model(), false)), "character_shadow_static_static");
    EXPECT_STREQ(groupName(shaders.stencilShadowShader(model(), false)), "character_shadow_static_staticstencil");

    paCharacterMaterial prop;
    prop.name = "visor";
    prop.className = "Maya-Prop-Glass";
    prop.passName = "Transparent";
    bool opaque = false;
    // The prop call picks the "transparentopaque" group, where createMaterialShader would end in
    // the pass name itself. Class and pass are written in mixed case to show that neither is
    // compared by case.
    PShaderInstance* extra = shaders.createPropMaterialShader(model(), nullptr, nullptr, &prop, true, 0, &opaque, nullptr);
    EXPECT_STREQ(groupName(extra), "character_game_skinned_transparentopaque");
    EXPECT_FALSE(opaque) << "its pass still names transparent";
    // The extra instance needs both a prop class and a transparent pass. This change breaks the
    // second condition, and the next one restores the pass and breaks the first; each gives null.
    prop.passName = "opaque";
    EXPECT_EQ(shaders.createPropMaterialShader(model(), nullptr, nullptr, &prop, true, 0, nullptr, nullptr), nullptr);
    prop.className = "maya-cloth";
    prop.passName = "transparent";
    EXPECT_EQ(shaders.createPropMaterialShader(model(), nullptr, nullptr, &prop, true, 0, nullptr, nullptr), nullptr);

    // Two materials of one name: the second instance keeps a name of its own.
    prop.name = "sleeve";
    // The material is now cloth with the transparent pass, so both calls pick the same group and
    // only the ids can differ.
    PShaderInstance* first = shaders.createMaterialShader(model(), nullptr, nullptr, &prop, true, 0, nullptr, nullptr);
    PShaderInstance* second = shaders.createMaterialShader(model(), nullptr, nullptr, &prop, true, 0, nullptr, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first->getId(), "sleeve");
    // The form of the new id is left open. What counts is that the first instance keeps the plain
    // name and can still be found by it.
    EXPECT_STRNE(second->getId(), "sleeve");
    EXPECT_EQ(second->getShaderGroup(), first->getShaderGroup());
}

TEST_F(CharShaderSet, DebugStaticStreamsAreFixedUpOnce)
{
    writeShaderDatabases();
    paCharacterShaderSet& shaders = makeSet();
    // The group is taken straight from the loaded database, so the test sees the same object that
    // the set changes.
    const PShaderGroup* group = asShaderGroup(
        shaders.database(paCharacterShaderSet::kDebugStatic)->getDatabase()->findObject("character_debug_static_static"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getStreamDefinitionCount(), 3);
    EXPECT_EQ(group->getStreamDefinition(0).renderType, PRenderType::find("SkinnableVertex")) << "not before a pick";
    // The skinned shadow is picked on purpose: the debug static streams are corrected by a pick
    // that does not use that database at all.
    shaders.shadowShader(model(), true);
    EXPECT_EQ(group->getStreamDefinition(0).renderType, PRenderType::find("Vertex"));
    // Only the render type of the stream changes, and its name stays.
    EXPECT_STREQ(group->getStreamDefinition(0).name, "Position");
    EXPECT_EQ(group->getStreamDefinition(1).renderType, PRenderType::find("Normal"));
    EXPECT_EQ(group->getStreamDefinition(2).renderType, PRenderType::find("Color")) << "other streams stay";
}

TEST_F(CharShaderSet, BindsDefaultAndMaterialTexturesAndParameters)
{
    writeShaderDatabases();
    // Three textures of 2 x 2 give the pack valid indices 0 to 2, which the out-of-range records
    // below are wrapped into.
    tvtest::PackParts parts = tvtest::makePack({{"kit_a", tvtest::makeDds(2, 2)}, {"kit_b", tvtest::makeDds(2, 2)},
                                                {"kit_c", tvtest::makeDds(2, 2)}});
    blobs.add("component.texpack", {parts.table, parts.body});
    CTexturePack* pack = textures->loadPack("component.texpack");
    // The pack is not relied on until the manager has been updated; the two assertions after this
    // make sure that its contents are there.
    textures->update();
    ASSERT_TRUE(pack->isLoaded());
    ASSERT_EQ(pack->contentCount(), 3);
    // This texture stands for the one given per component. The test owns the reference from
    // create() and releases it at the end.
    CTextureParams params("component_colour");
    params.width = 4;
    params.height = 4;
    CTexture2* componentTexture = textures->create(params);
    paCharacterShaderSet& shaders = makeSet();
    // The parameter stores the texture as a paReleasable pointer. The cast matters because a base
    // class can lie at another address than the CTexture2, and a comparison of untyped pointers
    // would then fail.
    auto same = [](const void* bound, const CTexture2* texture) {
        return bound == static_cast<const paReleasable*>(texture);
    };
    auto packed = [&](int32_t index) { return pack->getContent(index); };

    // The indices 4 and -1 lie outside the pack on either side. In C++ -1 % 3 is -1, so a plain
    // remainder would not reach entry 2. The last record names a sampler that the group lacks,
    // which must be passed over.
    const paCharacterMaterialTexture records[] = {
        {"col_map2", 4},       // 4 modulo 3 names kit_b, over the clear default
        {"NormalSampler", -1}, // a negative index wraps too: kit_c
        {"col_map", 0},        // the component texture comes after and wins
        {"no_such_sampler", 0},
    };
    // Two of these must have no effect: "NormalSampler" is a texture in the group and may not be
    // overwritten by a vector, and "absent" is not declared at all.
    const paCharacterMaterialParameter parameters[] = {
        {"tint", {1, 2, 3, 4}}, {"gloss", {0.5f, 0, 0, 0}}, {"NormalSampler", {9, 9, 9, 9}}, {"absent", {1, 1, 1, 1}}};
    paCharacterMaterial cloth;
    cloth.name = "shirt";
    cloth.className = "maya-cloth";
    cloth.passName = "opaque";
    cloth.textures = records;
    // The counts are written by hand and must follow the arrays when an entry is added or removed.
    cloth.textureCount = 4;
    cloth.parameters = parameters;
    cloth.parameterCount = 4;
    PShaderInstance* shirt = shaders.createMaterialShader(model(), pack, componentTexture, &cloth, true, 0, nullptr,
                                                          nullptr);
    ASSERT_STREQ(groupName(shirt), "character_game_skinned_opaque");
    // Defaults are bound first, then the material's records, then the component texture. So
    // col_map ends with the component texture although a record named kit_a for it.
    EXPECT_TRUE(same(textureOf(shirt, "col_map"), componentTexture));
    EXPECT_TRUE(same(textureOf(shirt, "col_map2"), packed(1)));
    EXPECT_TRUE(same(textureOf(shirt, "NormalSampler"), packed(2))) << "a parameter of that name leaves a sampler alone";
    for (const char* clear : {"col_map3", "col_map4", "decal_map"})
        EXPECT_TRUE(same(textureOf(shirt, clear), shaders.clearTexture())) << clear;
    EXPECT_TRUE(same(textureOf(shirt, "clm_map"), shaders.whiteTexture()));
    EXPECT_TRUE(same(textureOf(shirt, "MasksSampler"), shaders.whiteTexture()));
    EXPECT_TRUE(same(textureOf(shirt, "MicrodetailSampler"), shaders.normalTexture()));
    EXPECT_TRUE(same(textureOf(shirt, "reflect_map"), shaders.reflectionTexture()));
    const PShaderParameterValue* tint = shirt->getParameterValue(shirt->findParameter("tint", 0, nullptr));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(std::vector<float>(tint->value.vector, tint->value.vector + 4), (std::vector<float>{1, 2, 3, 4}));
    const PShaderParameterValue* gloss = shirt->getParameterValue(shirt->findParameter("gloss", 0, nullptr));
    ASSERT_NE(gloss, nullptr);
    // A float parameter uses only the first of the four numbers in the record.
    EXPECT_EQ(gloss->value.vector[0], 0.5f);

    // Eyes take their own colour and reflection and none of the material's
    // textures; without a pack no record brings one.
    paCharacterMaterial eye = cloth;
    // The copy still points at the cloth's records and parameters, so whatever is missing on the
    // eyes was left out by the eye class and not by the input.
    eye.name = "eyes";
    eye.className = "maya-eye";
    PShaderInstance* eyes = shaders.createMaterialShader(model(), pack, componentTexture, &eye, true, 0, nullptr, nullptr);
    ASSERT_STREQ(groupName(eyes), "character_game_skinned_eye_eye");
    EXPECT_TRUE(same(textureOf(eyes, "col_map"), shaders.eyeColourTexture()));
    EXPECT_TRUE(same(textureOf(eyes, "reflect_map"), shaders.eyeReflectionTexture()));
    EXPECT_TRUE(same(textureOf(eyes, "col_map2"), shaders.clearTexture()));
    // The set has no default for this sampler. The shirt got kit_c from its record, and the eyes,
    // which skip the records, keep nothing.
    EXPECT_EQ(textureOf(eyes, "NormalSampler"), nullptr);
    // Without a pack the records have nothing to draw from, so col_map2 falls back to the clear
    // default. col_map has no default and no component texture here, so it stays empty.
    PShaderInstance* unpacked = shaders.createMaterialShader(model(), nullptr, nullptr, &cloth, true, 0, nullptr, nullptr);
    EXPECT_TRUE(same(textureOf(unpacked, "col_map2"), shaders.clearTexture()));
    EXPECT_EQ(textureOf(unpacked, "col_map"), nullptr);

    // The bat's blade does not take the component texture.
    paCharacterMaterial blade = cloth;
    // The class is still cloth, but component 10 and a name without "handle" lead to the bat
    // shader.
    blade.name = "blade";
    PShaderInstance* bat = shaders.createMaterialShader(model(), pack, componentTexture, &blade, false, 10, nullptr,
                                                        nullptr);
    ASSERT_STREQ(groupName(bat), "character_game_static_bat_bat");
    // The component texture was passed in here too. Since the bat does not take it, the record's
    // index 0, kit_a, remains in place.
    EXPECT_TRUE(same(textureOf(bat, "col_map"), packed(0)));

    // The eyes and the bat were given the texture as well. Had either bound it, or had the set
    // kept a reference, the count would be above 2.
    EXPECT_EQ(componentTexture->getRefCount(), 2) << "the caller's and the shirt's: the pick keeps none";
    textures->release(componentTexture);
    pack->unload();
}

TEST_F(CharShaderSet, MadeTexturesHoldTheirTexels)
{
    // No shader files are written for this test: the set makes its textures whether or not a
    // database loads.
    paCharacterShaderSet& shaders = makeSet();
    const std::pair<CTexture2*, uint32_t> made[] = {{shaders.normalTexture(), 0x7F7F7F7Fu},
                                                    {shaders.maskTexture(), 0x00FF0000u}};
    for (const auto& [texture, texel] : made) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getFormat(), kTexA8R8G8B8);
        ASSERT_NE(texture->getDeviceTexture(), nullptr) << texture->getName();
        // The first 4 x 4 texels are read back from the device texture, so the check covers the
        // upload and not just the record.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(texture->getDeviceTexture()->surface(0, 0)->pixel32(x, y), texel) << texture->getName();
    }
    EXPECT_STREQ(shaders.normalTexture()->getName(), "csp_nrm");
    EXPECT_STREQ(shaders.maskTexture()->getName(), "csp_msk");
    // The count is taken while the set still holds its textures, so the difference at the end is
    // exactly what release() returned.
    const int32_t before = textures->textureCount();
    shaders.release();
    // The second call must do nothing. If it gave the textures back again, references held
    // elsewhere would be lost.
    shaders.release();
    EXPECT_EQ(shaders.clearTexture(), nullptr);
    // The manager gets several updates before the count is read, so that textures without
    // references have had time to leave it.
    textures->update();
    textures->update();
    textures->update();
    // The seven are the clear, white, normal, mask, reflection, eye colour and eye reflection
    // textures.
    EXPECT_EQ(textures->textureCount(), before - 7) << "the seven textures went back";
}

TEST_F(CharShaderSet, MissingDatabasesAreLoggedAndPickNoGroup)
{
    writeShaderDatabases({"character_game_skinned_hair", "character_debug_static"});
    // The capture has to exist before makeSet, since the messages are written while the set is
    // being constructed.
    tvtest::LogCapture log;
    paCharacterShaderSet& shaders = makeSet();
    EXPECT_EQ(shaders.missingDatabaseCount(), 2);
    EXPECT_EQ(shaders.database(paCharacterShaderSet::kHair), nullptr);
    EXPECT_EQ(shaders.database(paCharacterShaderSet::kDebugStatic), nullptr);
    EXPECT_NE(shaders.database(paCharacterShaderSet::kEye), nullptr);
    // The name is searched together with both its quotes, so a short name such as
    // "character_game_skinned" cannot match the message of a longer one.
    auto logged = [&](const std::string& database) {
        for (const tvtest::LogCapture::Line& line : log.lines)
            if (line.text.find("\"" + database + "\" did not load") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("character_game_skinned_hair"));
    EXPECT_TRUE(logged("character_debug_static"));
    EXPECT_FALSE(logged("character_game_skinned_eye"));
    paCharacterMaterial hair;
    hair.name = "hair";
    hair.className = "maya-hair";
    hair.passName = "opaque";
    // A missing database costs the material its group and nothing else: the instance is still
    // created under the material's name, so callers need not handle a null here.
    PShaderInstance* instance = shaders.createMaterialShader(model(), nullptr, nullptr, &hair, true, 0, nullptr, nullptr);
    ASSERT_NE(instance, nullptr) << "the material still gets an instance";
    EXPECT_EQ(instance->getShaderGroup(), nullptr);
    EXPECT_STREQ(instance->getId(), "hair");
    // The null material asks for the static debug shader, whose database is the other one left
    // out, and follows the same rule.
    EXPECT_EQ(shaders.createMaterialShader(model(), nullptr, nullptr, nullptr, false, 0, nullptr, nullptr)->getShaderGroup(),
              nullptr);
    // A model database is the one thing that cannot be missing, because the new instance has to
    // belong to it.
    EXPECT_EQ(shaders.createMaterialShader(nullptr, nullptr, nullptr, &hair, true, 0, nullptr, nullptr), nullptr)
        << "no model database, no instance";
    // The eye textures and the reflection are not in the blob source: their
    // records stay without data and are bound all the same.
    EXPECT_NE(shaders.eyeColourTexture(), nullptr);
    EXPECT_FALSE(shaders.eyeColourTexture()->isLoaded());
    shaders.release();
    // After release no database is held, so all of them count as missing.
    EXPECT_EQ(shaders.missingDatabaseCount(), paCharacterShaderSet::kDatabaseCount);
}

TEST_F(CharShaderSet, NoDatabaseAtAllStillMakesInstances)
{
    tvtest::LogCapture log;
    // Reflection and decals are both on and no file was written, so the name is put together by
    // the full rules and still finds nothing.
    paCharacterShaderSet& shaders = makeSet(1, 1);
    EXPECT_EQ(shaders.missingDatabaseCount(), paCharacterShaderSet::kDatabaseCount);
    paCharacterMaterial cloth;
    cloth.name = "shirt";
    cloth.className = "maya-cloth";
    cloth.passName = "opaque";
    PShaderInstance* instance = shaders.createMaterialShader(model(), nullptr, nullptr, &cloth, true, 0, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getShaderGroup(), nullptr);
    // The shadow calls behave like the material call: they return an instance without a group,
    // never null.
    EXPECT_EQ(shaders.stencilShadowShader(model(), true)->getShaderGroup(), nullptr);
}

TEST_F(CharShaderSet, RegistersInstancesWithTheStages)
{
    writeShaderDatabases();
    // The stage is counted by references and ends through dispose() at the bottom, after the sets
    // that used it are gone. It must not be deleted directly.
    auto* shadowStage = new CShadowStage(nullptr, manager, 1280, 720, 2, false, 1);
    CSoftPunchThroughStage softStage;
    settings.characterReflection = 0;
    settings.decals = 0;
    // makeSet passes no stages, so the set is built by hand here.
    set = std::make_unique<paCharacterShaderSet>(&settings, manager, textures, shadowStage, &softStage);
    // The kit adopts the fixture's model database, so its nodes and render instances live beside
    // the shader instances that the set creates.
    SceneKit kit(SceneKit::Adopt{models});
    // Gives each shader a node and a render instance of its own, so a layer bit set for one cannot
    // show up on another.
    auto instanceFor = [&](PShaderInstance* shader) {
        return kit.renderInstance(kit.renderNode(kit.root(), -5.0f), shader);
    };
    paCharacterMaterial cloth;
    cloth.name = "shirt";
    cloth.className = "maya-cloth";
    // The transparent game group was saved with the pass masks 1, 2 and 4, which is what the soft
    // stage asks for. The plain shadow group was not.
    cloth.passName = "transparent";
    PShaderInstance* caster = set->shadowShader(model(), true);
    PShaderInstance* stencil = set->stencilShadowShader(model(), true);
    PShaderInstance* cutOut = set->createMaterialShader(model(), nullptr, nullptr, &cloth, true, 0, nullptr, nullptr);
    PRenderInstance* casterInstance = instanceFor(caster);
    PRenderInstance* stencilInstance = instanceFor(stencil);
    PRenderInstance* cutOutInstance = instanceFor(cutOut);
    const uint64_t softBit = renderStageMask("paSoftPunchThroughStage");
    // With a zero mask every layer check below would pass whatever the stages did, so the test
    // stops here if the stage name is unknown.
    ASSERT_NE(softBit, 0u);

    // Both shaders are offered to the shadow stage. Only the caster's group declares
    // "ShadowSourcePosition0", so the list ends with one entry and not two.
    set->registerWithStages(casterInstance, caster);
    set->registerWithStages(cutOutInstance, cutOut);
    ASSERT_EQ(shadowStage->casters().size(), 1u) << "the stage keeps only shaders that read the shadow source";
    EXPECT_EQ(shadowStage->casters()[0].node, casterInstance);
    EXPECT_EQ(cutOutInstance->getLayerMask() & softBit, 0u) << "with a shadow stage, non-stencil shaders go there alone";
    // The stencil shader takes the other path: the caster list stays at one entry, and the soft
    // stage marks the instance by its layer bit.
    set->registerWithStages(stencilInstance, stencil);
    EXPECT_EQ(shadowStage->casters().size(), 1u);
    EXPECT_EQ(stencilInstance->getLayerMask() & softBit, softBit) << "a stencil shader goes to the soft stage";
    // Unregistering needs only the render instance, without the shader it was registered with.
    set->unregisterFromStages(casterInstance);
    EXPECT_TRUE(shadowStage->casters().empty());

    // Without a shadow stage everything is offered to the soft stage, which
    // takes only three-pass groups.
    set = std::make_unique<paCharacterShaderSet>(&settings, manager, textures, nullptr, &softStage);
    // The shader instance outlives the set that made it because it belongs to the model database,
    // so the second set can register it. Its layer bit was still clear after the first
    // registration.
    set->registerWithStages(cutOutInstance, cutOut);
    EXPECT_EQ(cutOutInstance->getLayerMask() & softBit, softBit);
    // The caster is offered as well, but its group lacks the three pass masks, so the soft stage
    // leaves its layer mask alone.
    set->registerWithStages(casterInstance, caster);
    EXPECT_EQ(casterInstance->getLayerMask() & softBit, 0u);
    // The set is a fixture member and softStage a local variable. Without this reset the set would
    // live until TearDown and hold a pointer to a stage that is already destroyed.
    set.reset();
    shadowStage->dispose(); // the stage's last reference
}

} // namespace
