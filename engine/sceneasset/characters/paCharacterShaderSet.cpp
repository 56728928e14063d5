/*
 * Turns a character material into a shader instance: a shader group's name is built from the
 * material's class, pass and enabled options, then looked up in one of the shader databases loaded
 * by the constructor. Requests for shaders pass through createShaderInstance(), and material
 * shaders go on to bindMaterial(), which sets default textures first and the material's own over
 * them. A database role is used directly as an index, so kDatabaseNames, the Database enum and the
 * layer numbers in materialShader() must keep one order. registerWithStages() later reads the
 * instance's group name to choose the stage that receives it.
 */
#include "engine/sceneasset/characters/paCharacterShaderSet.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/shadows/CShadowStage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// ORDER DATABASES
const char* const paCharacterShaderSet::kDatabaseNames[kDatabaseCount] = {
    "character_debug_skinned",         "character_debug_static",
    "character_shadow_skinned",        "character_shadow_static",
    "character_game_skinned",          "character_game_skinned_col2",   "character_game_skinned_col23",
    "character_game_skinned_col234",   "character_game_skinned_col3",
    "character_game_skinnedr",         "character_game_skinned_col2r",  "character_game_skinned_col23r",
    "character_game_skinned_col234r",  "character_game_skinned_col3r",
    "character_game_static",           "character_game_static_col2",    "character_game_static_col23",
    "character_game_static_col234",    "character_game_static_col3",
    "character_game_staticr",          "character_game_static_col2r",   "character_game_static_col23r",
    "character_game_static_col234r",   "character_game_static_col3r",
    "character_game_skinned_eye",      "character_game_skinned_skin",   "character_game_skinned_face",
    "character_game_skinned_hair",     "character_game_static_bat",
};

namespace {

// The longest fixed part, "character_game_skinned_hair_hair", takes 32 characters, which leaves
// 127 for the pass and one for the terminator. A longer pass is cut by snprintf, and the lookup
// then runs with the shortened name.
constexpr int32_t kNameBytes = 160;
// Size of both arrays in Pick. The last slot is kept free for the component texture, so a texture
// pack fills at most 63.
constexpr int32_t kMaxPairs = 64;

// Texels of the two made textures: a flat normal and a mask.
constexpr uint32_t kNormalTexel = 0x7F7F7F7Fu;
// Read as A8R8G8B8 this is alpha 0, red 255, green 0 and blue 0.
constexpr uint32_t kMaskTexel = 0x00FF0000u;

// Makes a 4 x 4 texture of one colour. The caller owns the reference that create() returns;
// release() gives it back.
CTexture2* makeFilledTexture(paTextureManager* textures, const char* name, uint32_t texel)
{
    // Sixteen texels for width 4 times height 4: the array and the two sizes below have to change
    // together. It lives on the stack, so nothing may read initialData once create() has returned.
    uint32_t texels[16];
    for (uint32_t& t : texels)
        t = texel;
    CTextureParams params(name);
    params.width = 4;
    params.height = 4;
    params.format = kTexA8R8G8B8;
    params.type = kTexType2D;
    params.initialData = texels;
    return textures->create(params);
}

void lowerInPlace(char* text)
{
    // The cast matters: tolower() is undefined for a negative value, which a plain char above 127
    // can be.
    for (; *text; ++text)
        *text = char(std::tolower(static_cast<unsigned char>(*text)));
}

// The first option of the name decides; one the material lacks is off.
bool optionEnabled(const paCharacterMaterial& material, const char* name)
{
    for (int32_t i = 0; i < material.optionCount; ++i)
        if (material.options[i].name && std::strcmp(material.options[i].name, name) == 0)
            return material.options[i].enabled;
    return false;
}

void setTextureIfPresent(PShaderInstance* instance, const char* sampler, CTexture2* texture)
{
    // A negative index means that the shader has no such sampler. Ignoring it lets bindMaterial()
    // offer the same defaults to every shader without knowing which ones it declares.
    const int32_t index = instance->findParameter(sampler, 0, nullptr);
    if (index >= 0)
        instance->setParameter(index, texture, nullptr, 0);
}

} // namespace

// What a material's class and pass come to, and the textures it brings.
struct paCharacterShaderSet::Pick {
    // Kept here because materialShader() may replace the class name; bindMaterial() has to follow
    // the class finally chosen, not material.className.
    bool eye = false;
    int32_t pairCount = 0;
    // Borrowed pointers, into the material or to a literal. They are read only while
    // materialShader() runs.
    const char* samplers[kMaxPairs] = {};
    CTexture2* textures[kMaxPairs] = {}; // each holds a reference of the pick's
};

// Either manager may be null: the databases or textures that depend on it then stay null, and the
// shader set still makes instances, without groups or with null textures.
paCharacterShaderSet::paCharacterShaderSet(CGraphicsSettings* graphicsSettings, paAssetManager* assetManager,
                                           paTextureManager* textureManager, CShadowStage* shadowStage,
                                           CSoftPunchThroughStage* softPunchThroughStage)
    : m_settings(graphicsSettings), m_assets(assetManager), m_textures(textureManager), m_shadowStage(shadowStage),
      m_softPunchThroughStage(softPunchThroughStage)
{
    if (m_assets) {
        // Every database is requested before the first wait, so that loads which run in the
        // background can overlap.
        for (int32_t i = 0; i < kDatabaseCount; ++i)
            m_databases[i] = loadShaderDatabase(m_assets, kDatabaseNames[i]);
        for (int32_t i = 0; i < kDatabaseCount; ++i) {
            if (m_databases[i])
                m_assets->waitForAsset(m_databases[i], nullptr, nullptr);
            // Finishing the wait is not enough: the asset must also be ready and contain a
            // database. After this test a non-null entry in m_databases is one whose shaders can
            // be looked up.
            if (m_databases[i] && m_databases[i]->isReadyForUse() && m_databases[i]->getDatabase())
                continue;
            paLogLine("character shaders: the shader database \"%s\" did not load; its shaders are made without "
                      "a shader group", kDatabaseNames[i]);
            // A failed database is given back here, because release() skips null entries and could
            // not do it later.
            if (m_databases[i])
                m_assets->releaseAsset(m_databases[i]);
            m_databases[i] = nullptr;
        }
    }
    if (m_textures) {
        m_clear = m_textures->load("data/blobs/textures/global/clear");
        m_white = m_textures->load("data/blobs/textures/global/white");
        m_normal = makeFilledTexture(m_textures, "csp_nrm", kNormalTexel);
        m_mask = makeFilledTexture(m_textures, "csp_msk", kMaskTexel);
        m_eyeColour = m_textures->load("characters/heads/eyes/eye_col.texture");
        m_eyeReflection = m_textures->load("characters/heads/eyes/reflection.texture");
        m_reflection = m_textures->load("data/blobs/textures/global/reflection");
    }
}

paCharacterShaderSet::~paCharacterShaderSet() { release(); }

void paCharacterShaderSet::release()
{
    // A non-null entry can only have come from m_assets, so the manager needs no test of its own;
    // the same holds for the textures and m_textures. Clearing each pointer makes the destructor's
    // call harmless after an explicit release.
    for (CDatabase*& database : m_databases) {
        if (database)
            m_assets->releaseAsset(database);
        database = nullptr;
    }
    for (CTexture2** texture :
         {&m_clear, &m_white, &m_normal, &m_mask, &m_eyeColour, &m_eyeReflection, &m_reflection}) {
        if (*texture)
            m_textures->release(*texture);
        *texture = nullptr;
    }
}

int32_t paCharacterShaderSet::missingDatabaseCount() const
{
    // Counts null entries, so it gives kDatabaseCount, 29, after release() or when there was no
    // asset manager.
    int32_t missing = 0;
    for (const CDatabase* database : m_databases)
        missing += database ? 0 : 1;
    return missing;
}

// The role indexes m_databases unchecked, unlike in database(), so it must lie between 0 and
// kDatabaseCount - 1.
PShaderInstance* paCharacterShaderSet::createShaderInstance(PDatabase* database, Database role,
                                                            const char* shaderName)
{
    if (!database)
        return nullptr;
    // Done on the first request that has a database, before any debug shader from here can be
    // given its group.
    if (!m_debugStreamsFixed)
        fixDebugStreams();
    // A unique name keeps the lookup below from returning an instance that the model already uses.
    const PUniqueName id(database, "si");
    PResult status = kPOk;
    PShaderInstance* instance = id.getText() ? findShaderInstanceByName(database, id.getText(), &status) : nullptr;
    if (!instance)
        return nullptr;
    const CDatabase* asset = m_databases[role];
    PDatabase* shaders = asset ? asset->getDatabase() : nullptr;
    // A missing database or an unknown shader name is not an error: the instance is returned
    // without a group, and registerWithStages() treats its group name as empty.
    if (PShaderGroup* group = shaders ? asShaderGroup(shaders->findObject(shaderName)) : nullptr)
        instance->setShaderGroup(group, plainCloneContext());
    return instance;
}

// The model binds these attributes to these render types; the debug static
// shader's program names them otherwise in some databases.
void paCharacterShaderSet::fixDebugStreams()
{
    // Set before the work, so a missing database or group is not looked for again on each later
    // request.
    m_debugStreamsFixed = true;
    const CDatabase* asset = m_databases[kDebugStatic];
    PDatabase* shaders = asset ? asset->getDatabase() : nullptr;
    PShaderGroup* group = shaders ? asShaderGroup(shaders->findObject("character_debug_static_static")) : nullptr;
    if (!group)
        return;
    // Pairs of stream name and render type name. Only "Position" differs from its type, "Vertex".
    static const char* const kStreams[][2] = {
        {"Position", "Vertex"}, {"Normal", "Normal"}, {"Tangent", "Tangent"}, {"Binormal", "Binormal"}};
    for (int32_t i = 0; i < group->getStreamDefinitionCount(); ++i) {
        const PShaderStreamDefinition& definition = group->getStreamDefinition(i);
        for (const auto& stream : kStreams) {
            // An entry is left alone when its name differs, when the render type is unknown, or
            // when it has the right type already.
            PRenderType* type = PRenderType::find(stream[1]);
            if (!definition.name || std::strcmp(definition.name, stream[0]) != 0 || !type ||
                definition.renderType == type)
                continue;
            group->setStreamDefinition(i, stream[0], type);
            break;
        }
    }
}

// Stands in when a component has no material. The skinned and static variants live in separate
// databases, so role and shader name must be switched together.
PShaderInstance* paCharacterShaderSet::debugShader(PDatabase* database, bool skinned)
{
    return skinned ? createShaderInstance(database, kDebugSkinned, "character_debug_skinned_skinned")
                   : createShaderInstance(database, kDebugStatic, "character_debug_static_static");
}

PShaderInstance* paCharacterShaderSet::shadowShader(PDatabase* database, bool skinned)
{
    return skinned ? createShaderInstance(database, kShadowSkinned, "character_shadow_skinned_skinned")
                   : createShaderInstance(database, kShadowStatic, "character_shadow_static_static");
}

// Uses the same two databases as shadowShader(). The "stencil" ending of the group name is what
// registerWithStages() tests, so renaming these shaders changes the stage they reach.
PShaderInstance* paCharacterShaderSet::stencilShadowShader(PDatabase* database, bool skinned)
{
    return skinned ? createShaderInstance(database, kShadowSkinned, "character_shadow_skinned_skinnedstencil")
                   : createShaderInstance(database, kShadowStatic, "character_shadow_static_staticstencil");
}

PShaderInstance* paCharacterShaderSet::createMaterialShader(PDatabase* database, CTexturePack* texturePack,
                                                            CTexture2* componentTexture,
                                                            const paCharacterMaterial* material, bool skinned,
                                                            int32_t component, bool* opaque, bool* shadowMaterial)
{
    // On this path opaque and shadowMaterial are not written; a caller that reads them must have
    // set them beforehand.
    if (!material)
        return debugShader(database, skinned);
    return materialShader(database, texturePack, componentTexture, *material, nullptr, skinned, component, opaque,
                          shadowMaterial);
}

PShaderInstance* paCharacterShaderSet::createPropMaterialShader(PDatabase* database, CTexturePack* texturePack,
                                                                CTexture2* componentTexture,
                                                                const paCharacterMaterial* material, bool skinned,
                                                                int32_t component, bool* opaque, bool* shadowMaterial)
{
    if (!material)
        return debugShader(database, skinned);
    // Any other material gets null, with opaque and shadowMaterial left as they were. For a static
    // "maya-prop" with pass "transparent" and no options enabled, the shader looked up is
    // "character_game_static_transparentopaque".
    if (!containsNoCase(material->className, "maya-prop") || !containsNoCase(material->passName, "transparent"))
        return nullptr;
    return materialShader(database, texturePack, componentTexture, *material, "transparentopaque", skinned,
                          component, opaque, shadowMaterial);
}

// Works in a fixed order: settle class and pass, collect textures, answer opaque and
// shadowMaterial, choose the shader, bind, then drop the collected references. The two answers are
// written even when no instance can be made.
PShaderInstance* paCharacterShaderSet::materialShader(PDatabase* database, CTexturePack* texturePack,
                                                      CTexture2* componentTexture,
                                                      const paCharacterMaterial& material, const char* passOverride,
                                                      bool skinned, int32_t component, bool* opaque,
                                                      bool* shadowMaterial)
{
    const char* className = material.className ? material.className : "";
    const char* pass = passOverride ? passOverride : material.passName ? material.passName : "";
    // On the bat's component the class is replaced before anything reads it, and the component
    // texture is dropped so that it cannot become the bat's col_map.
    if (component == kCharacterBatComponent && !containsNoCase(material.name, "handle")) {
        className = "bat";
        componentTexture = nullptr;
    }
    // An empty class matches none of the special cases below, so these materials take the general
    // branch with the pass "opaque", whatever pass they named.
    if (stringsEqualNoCase(className, "as2_bodyprop")) {
        className = "";
        pass = "opaque";
    }

    Pick pick;
    if (texturePack) {
        const int32_t contents = texturePack->contentCount();
        for (int32_t i = 0; i < material.textureCount && pick.pairCount < kMaxPairs - 1; ++i) {
            CTexture2* texture = nullptr;
            if (contents > 0) {
                // The second modulo brings negative indices into range: with 4 contents, -1 % 4 is
                // -1, plus 4 is 3, and index 3 is used. Index 5 becomes 1.
                const int32_t at = ((material.textures[i].index % contents) + contents) % contents;
                if (const char* name = texturePack->getContentName(at))
                    texture = m_textures ? m_textures->getByCString(name, kTexTypeByName) : nullptr;
            }
            pick.samplers[pick.pairCount] = material.textures[i].sampler;
            pick.textures[pick.pairCount++] = texture;
        }
    }
    // The added reference matches the release at the end, which treats all pairs alike. Being
    // last, this col_map replaces one from the texture pack when bindMaterial() walks the pairs in
    // order.
    if (componentTexture && m_textures) {
        m_textures->addRef(componentTexture);
        pick.samplers[pick.pairCount] = "col_map";
        pick.textures[pick.pairCount++] = componentTexture;
    }

    const bool shadow = stringsEqualNoCase(className, "maya-shadow");
    const bool skin = stringsEqualNoCase(className, "maya-skin");
    pick.eye = stringsEqualNoCase(className, "maya-eye");
    const bool hair = stringsEqualNoCase(className, "maya-hair");
    const bool bat = std::strcmp(className, "bat") == 0 || std::strcmp(className, "maya-bat") == 0;
    // "transparentopaque" contains "transparent" too, so the extra prop instance is reported as
    // not opaque.
    if (opaque)
        *opaque = !shadow && !containsNoCase(pass, "transparent");
    if (shadowMaterial)
        *shadowMaterial = shadow;

    char name[kNameBytes];
    PShaderInstance* instance = nullptr;
    if (shadow) {
        instance = stencilShadowShader(database, skinned);
    } else if (skin) {
        instance = createShaderInstance(database, kFace, "character_game_skinned_face_skin");
    } else if (hair) {
        std::snprintf(name, sizeof name, "character_game_skinned_hair_hair%s", pass);
        lowerInPlace(name);
        instance = createShaderInstance(database, kHair, name);
    } else if (pick.eye) {
        instance = createShaderInstance(database, kEye, "character_game_skinned_eye_eye");
    } else if (bat) {
        instance = createShaderInstance(database, kBat, "character_game_static_bat_bat");
    } else {
        // An effect needs both the graphics setting and the material's option; without settings,
        // reflection and the decal layers are off.
        const bool reflection = m_settings && m_settings->characterReflection > 0 &&
                                optionEnabled(material, "opt_reflection");
        const bool decals = m_settings && m_settings->decals > 0;
        const bool col2 = decals && optionEnabled(material, "opt_col_map2");
        const bool col3 = decals && optionEnabled(material, "opt_col_map3");
        const bool col4 = decals && optionEnabled(material, "opt_col_map4");
        const char* prefix = skinned ? "character_game_skinned_" : "character_game_static_";
        const char* infix = "";
        int32_t layer = 0;
        // Layer numbers follow the database order: 0 plain, 1 col2, 2 col23, 3 col234, 4 col3. The
        // fourth map counts only when both the second and third are on; otherwise opt_col_map4 has
        // no effect.
        if (col3 && !col2) {
            infix = reflection ? "col3r_" : "col3_";
            layer = 4;
        } else if (col3) {
            infix = col4 ? (reflection ? "col234r_" : "col234_") : (reflection ? "col23r_" : "col23_");
            layer = col4 ? 3 : 2;
        } else if (col2) {
            infix = reflection ? "col2r_" : "col2_";
            layer = 1;
        } else if (reflection) {
            prefix = skinned ? "character_game_skinnedr_" : "character_game_staticr_";
        }
        std::snprintf(name, sizeof name, "%s%s%s", prefix, infix, pass);
        lowerInPlace(name);
        // Skinned with reflection, col2 and col3 gives base 9 and layer 2, so role 11,
        // "character_game_skinned_col23r"; the name built above starts with
        // "character_game_skinned_col23r_" and ends with the pass.
        const Database base = skinned ? (reflection ? kGameSkinnedReflective : kGameSkinned)
                                      : (reflection ? kGameStaticReflective : kGameStatic);
        instance = createShaderInstance(database, Database(base + layer), name);
    }
    if (instance) {
        // Two materials of one name in a model: the second keeps a unique one.
        if (material.name && *material.name && instance->setId(material.name) != kPOk) {
            const PUniqueName unique(database, material.name);
            if (unique.getText())
                instance->setId(unique.getText());
        }
        bindMaterial(instance, material, pick);
    }
    // Runs after binding, and also when no instance was made, so the pick's references are
    // returned on both paths.
    for (int32_t i = 0; i < pick.pairCount; ++i)
        if (pick.textures[i])
            m_textures->release(pick.textures[i]);
    return instance;
}

// The order is the rule here: a later setting replaces an earlier one, so defaults come first and
// the material's textures after them. Samplers that the shader lacks are skipped.
void paCharacterShaderSet::bindMaterial(PShaderInstance* instance, const paCharacterMaterial& material,
                                        const Pick& pick)
{
    if (pick.eye)
        setTextureIfPresent(instance, "col_map", m_eyeColour);
    setTextureIfPresent(instance, "reflect_map", pick.eye ? m_eyeReflection : m_reflection);
    for (const char* sampler : {"col_map2", "col_map3", "col_map4", "decal_map"})
        setTextureIfPresent(instance, sampler, m_clear);
    setTextureIfPresent(instance, "clm_map", m_white);
    setTextureIfPresent(instance, "MasksSampler", m_white);
    setTextureIfPresent(instance, "MicrodetailSampler", m_normal);
    // An eye keeps the shared eye colour and reflection textures; what its material or component
    // brought is not bound.
    if (!pick.eye)
        for (int32_t i = 0; i < pick.pairCount; ++i)
            setTextureIfPresent(instance, pick.samplers[i], pick.textures[i]);
    for (int32_t i = 0; i < material.parameterCount; ++i) {
        const PShaderParameterDefinition* definition = nullptr;
        const int32_t index = instance->findParameter(material.parameters[i].name, 0, &definition);
        // Only parameters of definition types 0 to 2 are written as four floats; unknown names and
        // other types are passed over.
        if (index >= 0 && definition && definition->type >= 0 && definition->type <= 2)
            instance->setVec4ByIndex(index, material.parameters[i].value);
    }
}

void paCharacterShaderSet::registerWithStages(PRenderInstance* instance, PShaderInstance* shaderInstance)
{
    // No shader instance, no group or no group id all give an empty name, which does not end in
    // "stencil", so such an instance goes to the shadow stage when there is one.
    const PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    const char* groupName = group && group->getId() ? group->getId() : "";
    if (m_shadowStage && !endsWith(groupName, "stencil"))
        m_shadowStage->addShadowCaster(instance);
    else if (m_softPunchThroughStage)
        m_softPunchThroughStage->addInstance(instance);
}

void paCharacterShaderSet::unregisterFromStages(PRenderInstance* instance)
{
    if (m_shadowStage)
        m_shadowStage->removeShadowCaster(instance);
}
