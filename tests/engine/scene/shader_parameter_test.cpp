// Shader parameters: kinds by name, value arrays and their change ids,
// textures and the references they hold, instances over their group's
// defaults, parameter objects and shader globals, the SHADERINPUT file form,
// and values from hostile files and an exhausted pool.
#include "engine/core/base/paReleasable.h"
#include "engine/core/containers/PFreeList.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/library/PSceneGlue.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PLayer.h"
#include "tests/engine/scene/shader_fixture.h"

#include <map>
#include <string>

namespace {

// A texture that counts the references held on it.
class CountedTexture final : public paReleasable {
public:
    // The name is taken by value and moved in, so textureName() can later hand out a pointer to a
    // string that lives as long as the texture does.
    explicit CountedTexture(std::string textureName) : name(std::move(textureName)) {}
    void addRef() override { ++references; }
    // Reaching zero destroys nothing, so a test can still read the count after the last holder has
    // let go.
    bool release() override
    {
        --references;
        return false; // the source owns it
    }
    std::string name;
    // Starts at 0 and is signed, so a release without a matching addRef would show as a negative
    // count instead of wrapping.
    int32_t references = 0;
};

// Hands out one counted texture per name, each with a new reference.
class CountedTextures final : public PTextureSource {
public:
    // A name asked for twice gives the same object with a second reference on it. Map nodes do not
    // move when others are added, so pointers handed out earlier stay good while this source
    // lives.
    paReleasable* findTexture(const char* name, uint32_t options) override
    {
        lastOptions = options;
        CountedTexture& texture = textures.try_emplace(name, name).first->second;
        ++texture.references;
        return &texture;
    }
    const char* textureName(const paReleasable* texture) override
    {
        // The cast holds because the textures these tests put into values are CountedTexture
        // objects, whether they come from this source or from the fixture's own map.
        return static_cast<const CountedTexture*>(texture)->name.c_str();
    }
    std::map<std::string, CountedTexture> textures;
    // Keeps the options of the latest lookup only, so a test must read it before anything else
    // loads a texture.
    uint32_t lastOptions = 0;
};

// Fixture for the parameter tests. Textures reach values in two ways: a loaded file asks
// m_textures for them by name, and a test passes one of m_owned directly. Both maps are members,
// so they are destroyed only after TearDown has run.
class ShaderParameters : public ShaderSceneTest {
protected:
    void SetUp() override
    {
        // The base sets up first. The source is installed afterwards, before the test body can
        // load a file that names a texture.
        ShaderSceneTest::SetUp();
        setSceneTextureSource(&m_textures);
    }
    void TearDown() override
    {
        // The base is torn down while the source is still installed and both texture maps are
        // alive, so references given back during shut-down land on existing objects. Only then is
        // the source pointer cleared, before m_textures goes away.
        ShaderSceneTest::TearDown();
        setSceneTextureSource(nullptr);
    }
    // "diffuse" (texture2d), "tint" (color, float4), "glow" (custom).
    PShaderGroup* makeMaterialGroup(const char* id)
    {
        // The tests address these three parameters by bare index: 0 is the texture, 1 the colour,
        // 2 the custom one, and 3 is the first index out of range. Changing the order here changes
        // the meaning of nearly every test below.
        PShaderGroup* group = makeGroup(id, 3);
        group->setParameterDefinition(0, "diffuse", kPParamTexture2D, 37);
        group->setParameterDefinition(1, "tint", kPParamColor, 3);
        group->setParameterDefinition(2, "glow", kPParamCustom, 37);
        return group;
    }

    // A texture that outlives the library, whose shut-down gives back what
    // values still hold.
    CountedTexture& texture(const std::string& name) { return m_owned.try_emplace(name, name).first->second; }

    // Answers lookups by name made while a file loads, and gives the name back when a value is
    // saved.
    CountedTextures m_textures;
    // Starts each texture at zero references, so a count read in a test is exactly what the values
    // have taken.
    std::map<std::string, CountedTexture> m_owned;
};

TEST(ShaderParameterTypes, NamesAreCaseBlind)
{
    struct Row {
        const char* name;
        int32_t type;
    };
    // Mixed spellings of one name must give one number, and an unknown name, a null pointer and an
    // empty string all give 51 rather than an error.
    const Row rows[] = {{"TEXTURE2D", 5},      {"texture2d", 5},    {"modelViewProjIT", 31}, {"custom", 50},
                        {"lightPositionCS", 18}, {"no such kind", 51}, {nullptr, 51},         {"", 51}};
    for (const Row& row : rows)
        EXPECT_EQ(PShaderParameterTypes::find(row.name), row.type) << (row.name ? row.name : "null");
    EXPECT_STREQ(PShaderParameterTypes::name(0), "constant");
    EXPECT_STREQ(PShaderParameterTypes::name(49), "boneCount");
    // A number with no entry gives a null name, so callers have to check before printing or
    // comparing it.
    EXPECT_EQ(PShaderParameterTypes::name(52), nullptr);
    EXPECT_TRUE(PShaderParameterTypes::isTexture(kPParamVertexTexture));
    EXPECT_FALSE(PShaderParameterTypes::isTexture(kPParamLightColor));
}

TEST_F(ShaderParameters, TheRecordIsSizedByItsFieldsAndThePoolByTheSettings)
{
    // 64 bytes is room for sixteen four-byte floats, the length of the array that
    // setMatrixParameter takes. A larger member in the union would raise the cost of every record
    // in the pool.
    EXPECT_EQ(sizeof(PShaderParameterValue::Value), 64u);
    EXPECT_GE(sizeof(PShaderParameterValue), 80u);
    // This is the count under the fixture's ordinary settings; SmallShaderPool overrides
    // settings() and gets 4 instead.
    EXPECT_EQ(shaderParameterPool().count, 50000);
    EXPECT_STREQ(shaderParameterPool().name, "ShaderParameterValue");
    // An element may be larger than the record but never smaller, or neighbouring values would
    // overlap.
    EXPECT_GE(shaderParameterPool().elementSize, int32_t(sizeof(PShaderParameterValue)));
}

TEST_F(ShaderParameters, SettersCheckKindsAndStampIncreasingChangeIds)
{
    PShaderGroup* group = makeMaterialGroup("material");
    // A reference to the group's own array, so each set below changes the defaults in place.
    PShaderParameterArray& values = group->getDefaultValues();
    const float vector[4] = {1, 2, 3, 4};
    // The checked setter takes the kind from the group's definition, not from the caller. Index 0
    // is defined as a texture, so the call is refused before a record is made and the slot stays
    // null.
    EXPECT_EQ(values.setVectorChecked(0, vector), kPInvalid) << "a texture takes no vector";
    EXPECT_EQ(values.getValue(0), nullptr) << "and the value is left alone";
    EXPECT_EQ(values.setVectorChecked(3, vector), kPOutOfRange);
    ASSERT_EQ(values.setVectorChecked(1, vector), kPOk);
    // Copied out as a number, because the next set stamps a new id and the two have to be
    // compared.
    const uint32_t first = values.getValue(1)->changeId;
    // The call passed no format; 3 comes from the definition of "tint".
    EXPECT_EQ(values.getValue(1)->format, 3);
    ASSERT_EQ(values.setFloat(1, 0.5f, kPParamColor, 0), kPOk);
    EXPECT_GT(values.getValue(1)->changeId, first);
    // The vector held 1, 2, 3, 4 before. Setting the float 0.5 must leave component 1 at 0, not at
    // the old 2.
    EXPECT_EQ(values.getValue(1)->value.vector[1], 0.0f) << "a float clears the rest";
    EXPECT_EQ(values.setFloat(9, 0.5f, 0, 0), kPOutOfRange);
    // An array that was never given a count answers differently from one whose index is too high:
    // here even index 0 reports that there is nothing to write to.
    PShaderParameterArray empty;
    EXPECT_EQ(empty.setFloat(0, 1.0f, 0, 0), kPInsufficientInformation) << "no storage";

    // The global is a local and the value stores its bare address, so the slot is cleared further
    // down, before the global goes out of scope.
    PShaderGlobal global;
    global.name = "ambient";
    EXPECT_EQ(values.setCustom(1, &global), kPInvalid) << "only a custom parameter takes a global";
    ASSERT_EQ(values.setCustom(2, &global), kPOk);
    EXPECT_EQ(values.getValue(2)->value.global, &global);
    EXPECT_EQ(values.clearValue(2), kPOk);
    EXPECT_EQ(values.getValue(2), nullptr);
    EXPECT_EQ(values.clearValue(3), kPOutOfRange);
}

TEST_F(ShaderParameters, TextureValuesHoldAReferenceUntilClearedOrReplaced)
{
    PShaderGroup* group = makeMaterialGroup("textured");
    PShaderParameterArray& values = group->getDefaultValues();
    CountedTexture& grass = texture("grass");
    CountedTexture& sand = texture("sand");
    // The second argument after the index is the sampler state. With null and no earlier record,
    // the value starts from the default state.
    ASSERT_EQ(values.setTextureValue(0, &grass, nullptr, 0), kPOk);
    EXPECT_EQ(grass.references, 1);
    const PShaderParameterValue* value = values.getValue(0);
    EXPECT_EQ(value->type, kPParamTexture2D);
    EXPECT_EQ(value->value.texture.sampler.minFilter, 5) << "the default state when none is given";
    EXPECT_EQ(value->value.texture.sampler.backEnd[1], 13);
    PSamplerState clamp;
    clamp.wrapS = 3;
    // The last argument marks a vertex texture. It changes the kind stored in the value, even
    // though the group still defines the parameter as texture2d.
    ASSERT_EQ(values.setTextureValue(0, &sand, &clamp, 1), kPOk);
    EXPECT_EQ(grass.references, 0) << "replaced";
    EXPECT_EQ(sand.references, 1);
    EXPECT_EQ(values.getValue(0)->type, kPParamVertexTexture);
    EXPECT_EQ(values.getValue(0)->value.texture.vertexTexture, 1);
    // Setting the texture already held must come out even: one reference before, one after. The
    // null state now means "keep", so wrapS stays 3 from the previous call instead of returning to
    // the default.
    ASSERT_EQ(values.setTextureValue(0, &sand, nullptr, 0), kPOk);
    EXPECT_EQ(sand.references, 1) << "the same texture again";
    EXPECT_EQ(values.getValue(0)->value.texture.sampler.wrapS, 3) << "a texture record keeps its state";
    // Read while the value still has its record, so the removal below must lower it by exactly
    // one.
    const int32_t inUse = shaderParameterPool().inUse;
    ASSERT_EQ(values.setTextureValue(0, nullptr, nullptr, 0), kPOk);
    EXPECT_EQ(values.getValue(0), nullptr) << "neither texture nor state removes the value";
    EXPECT_EQ(sand.references, 0);
    EXPECT_EQ(shaderParameterPool().inUse, inUse - 1) << "its record goes back";
    ASSERT_EQ(values.setTextureValue(0, &grass, nullptr, 0), kPOk);
    // Shrinking the group's parameter count also shrinks its default values, and each dropped slot
    // has to give back its texture just as an explicit clear would.
    ASSERT_EQ(group->setParameterCount(0), kPOk);
    EXPECT_EQ(grass.references, 0) << "dropped by a shrink";
}

TEST_F(ShaderParameters, InstancesReadTheirOwnValueThenTheDefaultThenLinkedObjects)
{
    PShaderGroup* group = makeMaterialGroup("group");
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ASSERT_EQ(group->getDefaultValues().setVector(1, grey, kPParamColor, 3), kPOk);
    PShaderInstance* instance = makeInstance("instance", group);
    // makeInstance has already tied the instance to its group. A second call is refused even when
    // it names the same group.
    EXPECT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPSetOnce);
    EXPECT_EQ(instance->getValues().getCount(), 3);
    // Pointers are compared, not contents: the instance returns the group's record itself, so a
    // later change to the default is seen without any copying.
    EXPECT_EQ(instance->getParameterValue(1), group->getDefaultValues().getValue(1)) << "the group default";
    EXPECT_EQ(instance->getParameterValue(0), nullptr);
    EXPECT_EQ(instance->getParameterValue(7), nullptr);
    CountedTexture& grass = texture("grass");
    ASSERT_EQ(instance->setParameter(0, &grass, nullptr, 0), kPOk);
    EXPECT_EQ(instance->getParameterValue(0), instance->getValues().getValue(0)) << "its own record";
    EXPECT_EQ(instance->setParameter(3, &grass, nullptr, 0), kPOutOfRange) << "past the group's parameters";
    // The fourth argument is the index the search starts from. "diffuse" sits at 0, so a search
    // from 1 passes it by and reports out of range; from 0 it is found.
    EXPECT_EQ(instance->setParameterByName("diffuse", &grass, nullptr, 1, 0), kPOutOfRange) << "from index 1 on";
    EXPECT_EQ(instance->setParameterByName("diffuse", &grass, nullptr, 0, 0), kPOk);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A texture parameter refuses a matrix, while the colour at index 1 accepts one. That gives
    // the instance its own value at 1, which has to be cleared again before the default can show
    // through.
    EXPECT_EQ(instance->setMatrixParameter(0, identity), kPInvalid);
    EXPECT_EQ(instance->setMatrixParameter(1, identity), kPOk);

    PResult result = kPOk;
    auto* shared = static_cast<PShaderParameterObject*>(
        m_db->createAndAdd(&PTypes::SHADERPARAMETEROBJECT, "sharedTint", &result));
    ASSERT_NE(shared, nullptr);
    // getValue() gives the object's record for writing, so kind and contents are filled in
    // directly, without a setter.
    shared->getValue().type = kPParamColor;
    shared->getValue().value.vector[0] = 0.125f;
    // The link goes into the group's default, not the instance. Reading index 1 then takes three
    // steps: no own value, the default, and from there the linked object's record.
    ASSERT_EQ(group->getDefaultValues().linkToObject(1, shared, plainCloneContext()), kPOk);
    ASSERT_EQ(instance->getValues().clearValue(1), kPOk);
    EXPECT_EQ(instance->getParameterValue(1), &shared->getValue()) << "read through the object";
    EXPECT_EQ(instance->getParameterValue(1)->value.vector[0], 0.125f);
}

TEST_F(ShaderParameters, TheSortKeyTakesTheGroupsClassAndTheTextures)
{
    PShaderGroup* group = makeMaterialGroup("sorted");
    // Only the top four bits of the group's priority reach the key: 0x6123abcd contributes
    // 0x60000000 and the rest is left for the textures.
    group->setDefaultRenderSortPriority(0x6123abcdu);
    PShaderInstance* instance = makeInstance("instance", group);
    instance->updateSortPriority();
    EXPECT_EQ(instance->getRenderSortPriority(), 0x60000000u);
    CountedTexture& grass = texture("grass");
    ASSERT_EQ(instance->setParameter(0, &grass, nullptr, 0), kPOk);
    // The shifts put the low twelve bits of the texture's address into bits 16 to 27 of the key.
    // An address ending in a40 becomes a400 after the mask and 0x0a400000 after the last shift,
    // giving a key of 0x6a400000.
    const uint32_t bits = uint32_t(((reinterpret_cast<uintptr_t>(&grass) << 8) >> 4) & 0xffff) << 12;
    // No call to updateSortPriority() comes between, so setting a texture is enough for the key to
    // be current.
    EXPECT_EQ(instance->getRenderSortPriority(), 0x60000000u | bits);
}

TEST_F(ShaderParameters, CopyingValuesMatchesParametersByName)
{
    PShaderGroup* from = makeMaterialGroup("from");
    // The two groups list the shared names in opposite order, and "glow" has no counterpart here.
    // A copy by index would put the texture into the colour; a copy by name moves 0 to 1 and 1 to
    // 0.
    PShaderGroup* to = makeGroup("to", 2);
    to->setParameterDefinition(0, "tint", kPParamColor, 3);
    to->setParameterDefinition(1, "diffuse", kPParamTexture2D, 37);
    PShaderInstance* source = makeInstance("source", from);
    PShaderInstance* target = makeInstance("target", to);
    CountedTexture& grass = texture("grass");
    PSamplerState mirrored;
    mirrored.wrapT = 4;
    ASSERT_EQ(source->setParameter(0, &grass, &mirrored, 0), kPOk);
    const float red[4] = {1, 0, 0, 1};
    // Set on the source's group and not on the source instance, so the copy must look past the
    // instance's own values to find it.
    ASSERT_EQ(from->getDefaultValues().setVector(1, red, kPParamColor, 3), kPOk);
    ASSERT_EQ(target->copyParameterValues(*source, plainCloneContext()), kPOk);
    const PShaderParameterValue* texture = target->getValues().getValue(1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->value.texture.texture, &grass);
    EXPECT_EQ(texture->value.texture.sampler.wrapT, 4);
    // One reference is the source's and one the target's. If the copy only took the pointer,
    // clearing either instance would drop a reference the other still relies on.
    EXPECT_EQ(grass.references, 2) << "each holder its own reference";
    ASSERT_NE(target->getValues().getValue(0), nullptr) << "the source group's default when the target has none";
    EXPECT_EQ(target->getValues().getValue(0)->value.vector[0], 1.0f);
}

TEST_F(ShaderParameters, ShaderGlobalsAndParameterObjectsAreNamedOnce)
{
    // The registry returns the very address it was given, and these globals are locals, so the one
    // that registers has to be taken out before the test returns.
    PShaderGlobal skinning;
    skinning.name = "SkinningMatrices";
    PShaderGlobal again;
    again.name = "SkinningMatrices";
    PShaderGlobal unnamed;
    ASSERT_EQ(registerShaderGlobal(&skinning), kPOk);
    // Uniqueness goes by name, not by address: a different object with the same name is refused,
    // and the first stays the one that is found.
    EXPECT_EQ(registerShaderGlobal(&again), kPDuplicate);
    EXPECT_EQ(registerShaderGlobal(&unnamed), kPInsufficientData);
    EXPECT_EQ(findRegisteredShaderGlobal("SkinningMatrices"), &skinning);
    EXPECT_EQ(bindShaderGlobalSource(skinning, nullptr, nullptr), kPOk) << "no provider answers 0";
    struct Provider final : PShaderGlobalProvider {
        // The comma counts the call first and then returns kPOk.
        PResult bindSourceValue(const PShaderGlobal&, void*, void*) override { return ++sources, kPOk; }
        PResult bindInstanceValue(const PShaderGlobal&, void*, void*) override { return ++instances, kPOk; }
        int32_t sources = 0;
        int32_t instances = 0;
    } provider;
    // The provider is set after registration and still takes effect, since the bind calls read it
    // from the global they are passed.
    skinning.provider = &provider;
    bindShaderGlobalSource(skinning, nullptr, nullptr);
    bindShaderGlobalInstance(skinning, nullptr, nullptr);
    EXPECT_EQ(provider.sources + provider.instances, 2);
    unregisterShaderGlobal(&skinning);
    EXPECT_EQ(findRegisteredShaderGlobal("SkinningMatrices"), nullptr);

    PResult result = kPOk;
    auto* object = static_cast<PShaderParameterObject*>(
        m_db->createAndAdd(&PTypes::SHADERPARAMETEROBJECT, "fog", &result));
    ASSERT_NE(object, nullptr);
    PShaderParameterObjectEntry entry;
    PShaderParameterObjectEntry twin;
    // The failed call leaves the entry unused, which is why the same entry can be registered on
    // the next line.
    EXPECT_EQ(registerShaderParameterObject(&entry, nullptr, object), kPNullPointer);
    ASSERT_EQ(registerShaderParameterObject(&entry, "fogColour", object), kPOk);
    // Two different refusals: an entry already in the registry cannot be entered again under
    // another name, and a fresh entry cannot take a name that is in use.
    EXPECT_EQ(registerShaderParameterObject(&entry, "other", object), kPSetOnce);
    EXPECT_EQ(registerShaderParameterObject(&twin, "fogColour", object), kPDuplicate);
    EXPECT_EQ(findParameterObject("fogColour"), object);
    // The entry is a local and must leave the registry before the test ends. The object itself
    // remains in the database and only its registered name is gone.
    unregisterShaderParameterObject(&entry);
    EXPECT_EQ(findParameterObject("fogColour"), nullptr);
}

// Builds a group with the fixture's three parameters and one instance of it. The saved count is
// passed apart from the inputs so that a test can state a number the text does not bear out.
std::string instanceXml(const std::string& inputs, int32_t savedCount, int32_t parameterCount = 3)
{
    return "<SHADERGROUP parameterCount=\"3\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
           "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"group\" >\n"
           "<SHADERINPUTDEFINITION name=\"diffuse\" type=\"texture2d\" />\n"
           "<SHADERINPUTDEFINITION name=\"tint\" type=\"color\" format=\"float4\" />\n"
           "<SHADERINPUTDEFINITION name=\"glow\" type=\"custom\" />\n</SHADERGROUP>\n"
           "<SHADERINSTANCE shaderGroup=\"#group\" parameterCount=\"" +
           std::to_string(parameterCount) + "\" parameterSavedCount=\"" + std::to_string(savedCount) +
           "\" renderSortPriority=\"0\" id=\"instance\" >\n" + inputs + "</SHADERINSTANCE>\n";
}

TEST_F(ShaderParameters, InputsLoadByKindAndSaveBack)
{
    PShaderGlobal glow;
    glow.name = "g_ambientProbe";
    // The custom input is looked up by name among the registered globals while the file loads, so
    // this must come before loadInto.
    ASSERT_EQ(registerShaderGlobal(&glow), kPOk);
    const std::string inputs =
        "<SHADERINPUT parameterID=\"0\" type=\"texture2d\" texture=\"pitch/grass\" wrapS=\"2\" lodBias=\"-2.5\" "
        "maxAnisotropy=\"7.6\" borderColor=\"255\" srgb=\"1\" />\n"
        "<SHADERINPUT parameterID=\"1\" type=\"color\" format=\"half4\" >1 0.5 0.25 2 </SHADERINPUT>\n"
        "<SHADERINPUT parameterID=\"2\" type=\"custom\" custom=\"g_ambientProbe\" object=\"ignored\" />\n";
    PDatabase* db = nullptr;
    ASSERT_EQ(loadInto("inputs", instanceXml(inputs, 3), &db), kPOk);
    // Calls again for as long as the result is 0. The instance names its group as "#group", a
    // link, so getShaderGroup() is read only after this loop.
    while (PDatabase::resolveAllLinks(false) == 0) {
    }
    auto* instance = asShaderInstance(db->findObject("instance"));
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->getShaderGroup(), nullptr);
    const PShaderParameterValue* texture = instance->getValues().getValue(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->value.texture.texture, &m_textures.textures.at("pitch/grass"));
    // texture2d is kind 5, so the source is asked with 5 - 4 = 1.
    EXPECT_EQ(m_textures.lastOptions, 1u) << "the dimension: texture2d less four";
    EXPECT_EQ(texture->value.texture.sampler.lodBias, -2.5f);
    // The field is a whole number, so the 7.6 in the file is stored as 8.
    EXPECT_EQ(texture->value.texture.sampler.maxAnisotropy, 8);
    EXPECT_EQ(texture->value.texture.sampler.borderColor, 255u);
    const PShaderParameterValue* tint = instance->getValues().getValue(1);
    EXPECT_EQ(tint->value.vector[3], 2.0f) << "a half value reads as floats";
    EXPECT_EQ(instance->getValues().getValue(2)->value.global, &glow);

    // Pointers are written out as names: the texture's comes from the source's textureName() and
    // the custom value's from the global.
    const std::string text = saveXml(db);
    EXPECT_NE(text.find("texture=\"pitch/grass\""), std::string::npos) << text;
    EXPECT_NE(text.find("custom=\"g_ambientProbe\""), std::string::npos) << text;
    EXPECT_NE(text.find("maxAnisotropy="), std::string::npos) << text;
    PDatabase* back = nullptr;
    // The copy goes into a second database, so both can hold an object with the id "instance" at
    // once. The global must still be registered here, as this load looks it up again.
    ASSERT_EQ(loadInto("inputsBack", bodyOf(text), &back), kPOk) << text;
    PShaderInstance* reloaded = asShaderInstance(back->findObject("instance"));
    ASSERT_NE(reloaded, nullptr) << text;
    const PShaderParameterValue* again = reloaded->getValues().getValue(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value.vector[2], 0.25f);
    unregisterShaderGlobal(&glow);
}

TEST_F(ShaderParameters, LightsAreLinkRequestsThatSavesWriteBack)
{
    const std::string body =
        "<SHADERGROUP parameterCount=\"1\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
        "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"lit\" >\n"
        "<SHADERINPUTDEFINITION name=\"sun\" type=\"lightColor\" />\n</SHADERGROUP>\n"
        "<SHADERINSTANCE shaderGroup=\"#lit\" parameterCount=\"1\" parameterSavedCount=\"1\" "
        "renderSortPriority=\"0\" id=\"instance\" >\n"
        "<SHADERINPUT parameterID=\"0\" type=\"lightColor\" light=\"#noSuchLight\" />\n</SHADERINSTANCE>\n";
    PDatabase* db = nullptr;
    ASSERT_EQ(loadInto("lights", body, &db), kPOk);
    // The loop also ends when a link cannot be met, so an id that leads nowhere does not keep it
    // running.
    while (PDatabase::resolveAllLinks(false) == 0) {
    }
    const PShaderParameterValue* light = asShaderInstance(db->findObject("instance"))->getValues().getValue(0);
    ASSERT_NE(light, nullptr);
    // The value exists with a null light, so code that reads lights has to expect null even after
    // linking is done.
    EXPECT_EQ(light->value.light, nullptr) << "nothing of that id";
    const std::string text = saveXml(db);
    EXPECT_NE(text.find("light=\"#noSuchLight\""), std::string::npos) << "the request's text is written back\n"
                                                                       << text;
}

TEST_F(ShaderParameters, HostileInputsFailTheirLoad)
{
    struct Row {
        const char* what;
        std::string inputs;
        int32_t saved;
        PResult result;
    };
    // The group has three parameters, so 3 is the first index past them. All but the last row must
    // fail; the last shows that an unusable sampler number is replaced by 0 and the load goes on.
    const Row rows[] = {
        {"a parameterID at the count", "<SHADERINPUT parameterID=\"3\" type=\"color\" />\n", 1, kPCorrupt},
        {"a negative parameterID", "<SHADERINPUT parameterID=\"-1\" type=\"color\" />\n", 1, kPCorrupt},
        {"no parameterID", "<SHADERINPUT type=\"color\" />\n", 1, kPCorrupt},
        {"no type", "<SHADERINPUT parameterID=\"0\" />\n", 1, kPCorrupt},
        {"a custom naming no global", "<SHADERINPUT parameterID=\"2\" type=\"custom\" custom=\"nobody\" />\n", 1,
         kPCorrupt},
        {"fewer inputs than saved", "", 1, kPCorrupt},
        {"a lod bias of 20 reads as 0",
         "<SHADERINPUT parameterID=\"0\" type=\"texture2d\" lodBias=\"20\" maxAnisotropy=\"1e30\" />\n", 1, kPOk},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        // Read afresh for each row, so the comparison covers just that row's load.
        const int32_t inUse = shaderParameterPool().inUse;
        PDatabase* db = nullptr;
        EXPECT_EQ(loadInto(("hostile" + std::to_string(n++)).c_str(), instanceXml(row.inputs, row.saved), &db),
                  row.result)
            << row.what;
        if (row.result != kPOk) {
            // A failed load still hands back its database, but the half-read instance must not be
            // left in it.
            EXPECT_EQ(db->findObject("instance"), nullptr) << row.what;
            EXPECT_EQ(shaderParameterPool().inUse, inUse) << row.what << ": the record went back";
            continue;
        }
        const PShaderParameterValue* value = asShaderInstance(db->findObject("instance"))->getValues().getValue(0);
        EXPECT_EQ(value->value.texture.sampler.lodBias, 0.0f);
        EXPECT_EQ(value->value.texture.sampler.maxAnisotropy, 0) << "no level could be that";
    }
}

TEST_F(ShaderParameters, ValuesThatNoLongerMatchTheGroupFailTheCheck)
{
    PShaderGroup* group = makeMaterialGroup("checked");
    PShaderInstance* instance = makeInstance("instance", group);
    EXPECT_EQ(instance->checkGroup(), kPOk);
    // setFloat stores the kind and format it is told, without holding them against the group. That
    // lets the test plant a mismatch which checkGroup() must then find.
    ASSERT_EQ(instance->getValues().setFloat(1, 1.0f, kPParamConstant, 3), kPOk);
    EXPECT_EQ(instance->checkGroup(), kPStaleLink) << "another kind";
    // The kind now agrees but format 0 does not match the definition's 3, so both have to fit
    // before the check passes.
    ASSERT_EQ(instance->getValues().setFloat(1, 1.0f, kPParamColor, 0), kPOk);
    EXPECT_EQ(instance->checkGroup(), kPStaleLink) << "fewer components than the definition's float4";
    ASSERT_EQ(instance->getValues().setFloat(1, 1.0f, kPParamColor, 3), kPOk);
    EXPECT_EQ(instance->checkGroup(), kPOk);
    // Growing the group leaves the instance's values as they were made, for three parameters. The
    // check must notice the count as well as each value.
    ASSERT_EQ(group->setParameterCount(4), kPOk);
    EXPECT_EQ(instance->checkGroup(), kPStaleLink) << "the group grew";
}

class SmallShaderPool : public ShaderParameters {
protected:
    // Replaces the settings the library is started with, so the pool has four records and a test
    // can use them all up.
    PSceneLibrarySettings settings() const override
    {
        PSceneLibrarySettings small;
        small.shaderParameterValueCount = 4;
        return small;
    }
};

TEST_F(SmallShaderPool, AnEmptyPoolGivesThirteen)
{
    EXPECT_EQ(shaderParameterPool().count, 4);
    // Eight parameters against four records, so the pool runs out well before an index goes out of
    // range.
    PShaderGroup* group = makeGroup("many", 8);
    // The default untextured group holds one record already.
    const int32_t free = shaderParameterPool().count - shaderParameterPool().inUse;
    // With one record already taken, this fills indices 0 to 2 and the refused set below is index
    // 3.
    for (int32_t i = 0; i < free; ++i)
        ASSERT_EQ(group->getDefaultValues().setFloat(i, 1.0f, 0, 0), kPOk) << i;
    EXPECT_EQ(shaderParameterPool().inUse, 4);
    EXPECT_EQ(group->getDefaultValues().setFloat(free, 1.0f, 0, 0), kPOutOfMemory) << "the fifth value";
    EXPECT_EQ(group->getDefaultValues().getValue(free), nullptr);
    // A slot that has its record is written in place, so changing existing values keeps working
    // when the pool is empty.
    EXPECT_EQ(group->getDefaultValues().setFloat(0, 2.0f, 0, 0), kPOk) << "a value that has its record";

    PDatabase* db = nullptr;
    // A well-formed file that finds no free record reports the lack of memory, not a corrupt file.
    EXPECT_EQ(loadInto("full", instanceXml("<SHADERINPUT parameterID=\"1\" type=\"color\" />\n", 1), &db),
              kPOutOfMemory);
    // Dropping the group's parameters returns their records to the pool, which is what lets the
    // next load through.
    ASSERT_EQ(group->setParameterCount(0), kPOk);
    EXPECT_EQ(loadInto("roomy", instanceXml("<SHADERINPUT parameterID=\"1\" type=\"color\" format=\"float4\" "
                                            ">1 1 1 1 </SHADERINPUT>\n",
                                            1)),
              kPOk);
}

TEST_F(ShaderParameters, TheSixtyFifthLayerIsRefused)
{
    PLayer fixed;
    ASSERT_EQ(PLayer::init(&fixed, "fixedLayer"), kPOk);
    // A second init with the same name is refused while the first is registered, and the lookup
    // below still finds the first.
    EXPECT_EQ(PLayer::init(&fixed, "fixedLayer"), kPInvalid) << "a registered name";
    EXPECT_EQ(PLayer::init(&fixed, nullptr), kPNullPointer);
    PLayer unnamed;
    EXPECT_EQ(registerLayer(&unnamed), kPInsufficientData);
    EXPECT_EQ(findLayer("fixedLayer"), &fixed);
    const auto groupWithLayers = [](const std::string& layers) {
        return "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
               "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"g\" >\n" +
               layers + "</SHADERGROUP>\n";
    };
    int32_t made = 0;
    PResult result = kPOk;
    // The bound of 100 only ends the loop should the limit not hold. Each round loads a new group
    // with one new layer name, using one more bit.
    while (made < 100) {
        const std::string name = "layer" + std::to_string(made);
        result = loadInto(name.c_str(), groupWithLayers("<LAYER name=\"" + name + "\" />\n"));
        if (result != kPOk)
            break;
        ++made;
    }
    // 64 bits less the one held by fixedLayer leaves 63, so layer0 to layer62 load and layer63 is
    // refused.
    EXPECT_EQ(made, 63) << "with the fixed layer, all 64 bits";
    EXPECT_EQ(result, kPCorrupt) << "the 65th layer";
    PLayer late;
    // The same full table is reported in two ways: a file load gives kPCorrupt, a direct init
    // gives kPOutOfMemory.
    EXPECT_EQ(PLayer::init(&late, "late"), kPOutOfMemory);
    EXPECT_EQ(loadInto("twice", groupWithLayers("<LAYER name=\"layer1\" />\n<LAYER name=\"layer1\" />\n")), kPInvalid)
        << "a layer named twice";
    // Unregister first and free the name second: lookups go by name, so the registry must not hold
    // a layer whose string is gone. The layer is also a local and cannot stay registered past this
    // test.
    unregisterLayer(&fixed);
    PStringStore::library().free(fixed.name);
}

} // namespace
