#pragma once
// The character shader set: turns a character material (class, pass,
// options, parameters and texture records of a model component) into a
// shader instance in the model's database. It holds the 29 character
// shader databases and the default textures, loaded once by the character
// manager that owns it; a pick only looks a shader up. A database that does
// not load is logged, and every shader picked from it is made without a
// shader group. Main thread only.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class CDatabase;
class CGraphicsSettings;
class CShadowStage;
class CSoftPunchThroughStage;
class CTexture2;
class CTexturePack;
class PDatabase;
class PRenderInstance;
class PShaderInstance;
class paAssetManager;
class paTextureManager;

struct paCharacterMaterialOption {
    const char* name;
    bool enabled;
};
struct paCharacterMaterialParameter {
    const char* name;
    float value[4];
};
struct paCharacterMaterialTexture {
    const char* sampler;
    int32_t index; // into the component's texture pack, taken modulo its count
};

// A material as the component file describes it; every text is terminated
// and outlives the pick.
struct paCharacterMaterial {
    const char* name = "";
    const char* className = "";
    const char* passName = "";
    const paCharacterMaterialOption* options = nullptr;
    int32_t optionCount = 0;
    const paCharacterMaterialParameter* parameters = nullptr;
    int32_t parameterCount = 0;
    const paCharacterMaterialTexture* textures = nullptr;
    int32_t textureCount = 0;
};

// The bat's component: its materials are the bat's unless they are its
// handle.
constexpr int32_t kCharacterBatComponent = 10;

class paCharacterShaderSet {
public:
    // ORDER DATABASES: the database roles, as kDatabaseNames lists them.
    enum Database : int32_t {
        kDebugSkinned, kDebugStatic,
        kShadowSkinned, kShadowStatic,
        kGameSkinned,                                 // + layer index 0-4
        kGameSkinnedReflective = kGameSkinned + 5,    // + layer index
        kGameStatic = kGameSkinnedReflective + 5,     // + layer index
        kGameStaticReflective = kGameStatic + 5,      // + layer index
        kEye = kGameStaticReflective + 5, kSkin, kFace, kHair, kBat,
        kDatabaseCount
    };
    static const char* const kDatabaseNames[kDatabaseCount];

    // Loads the databases (waiting for each) and makes the default
    // textures. shadowStage and softPunchThroughStage may be null.
    paCharacterShaderSet(CGraphicsSettings* graphicsSettings, paAssetManager* assetManager,
                         paTextureManager* textureManager, CShadowStage* shadowStage,
                         CSoftPunchThroughStage* softPunchThroughStage);
    ~paCharacterShaderSet();
    paCharacterShaderSet(const paCharacterShaderSet&) = delete;
    paCharacterShaderSet& operator=(const paCharacterShaderSet&) = delete;

    // Gives every database back to the asset manager and releases the seven
    // textures; the set picks nothing afterwards. Repeating it is harmless.
    void release();

    // The material's shader instance in the model's database (null only
    // when no instance can be made there). texturePack and componentTexture
    // may be null; component is the model component's index. opaque and
    // shadowMaterial (either may be null) receive the material's answers.
    PShaderInstance* createMaterialShader(PDatabase* database, CTexturePack* texturePack, CTexture2* componentTexture,
                                          const paCharacterMaterial* material, bool skinned, int32_t component,
                                          bool* opaque, bool* shadowMaterial);
    // The extra instance of a transparent prop material, drawn with the
    // pass "transparentopaque"; null for any other material. Without a
    // material, the debug shader.
    PShaderInstance* createPropMaterialShader(PDatabase* database, CTexturePack* texturePack,
                                              CTexture2* componentTexture, const paCharacterMaterial* material,
                                              bool skinned, int32_t component, bool* opaque, bool* shadowMaterial);
    PShaderInstance* shadowShader(PDatabase* database, bool skinned);
    PShaderInstance* stencilShadowShader(PDatabase* database, bool skinned);

    // A shadow caster for the shadow stage unless its group is a stencil
    // one (the stage keeps those whose shader reads the shadow source);
    // otherwise, or without a shadow stage, the soft punch-through stage's.
    void registerWithStages(PRenderInstance* instance, PShaderInstance* shaderInstance);
    void unregisterFromStages(PRenderInstance* instance);

    // The database of a role: null when it did not load, or after release.
    CDatabase* database(Database role) const
    {
        return role >= 0 && role < kDatabaseCount ? m_databases[role] : nullptr;
    }
    int32_t missingDatabaseCount() const;
    // Null when the set was made without one.
    CShadowStage* shadowStage() const { return m_shadowStage; }
    CTexture2* clearTexture() const { return m_clear; }
    CTexture2* whiteTexture() const { return m_white; }
    CTexture2* normalTexture() const { return m_normal; }
    CTexture2* maskTexture() const { return m_mask; }
    CTexture2* eyeColourTexture() const { return m_eyeColour; }
    CTexture2* eyeReflectionTexture() const { return m_eyeReflection; }
    CTexture2* reflectionTexture() const { return m_reflection; }

private:
    struct Pick;

    PShaderInstance* materialShader(PDatabase* database, CTexturePack* texturePack, CTexture2* componentTexture,
                                    const paCharacterMaterial& material, const char* passOverride, bool skinned,
                                    int32_t component, bool* opaque, bool* shadowMaterial);
    PShaderInstance* debugShader(PDatabase* database, bool skinned);
    // A new instance named "si" (made unique) in the database, bound to the
    // shader group of that name in the role's database when there is one.
    PShaderInstance* createShaderInstance(PDatabase* database, Database role, const char* shaderName);
    void fixDebugStreams();
    void bindMaterial(PShaderInstance* instance, const paCharacterMaterial& material, const Pick& pick);

    CGraphicsSettings* m_settings;
    paAssetManager* m_assets;
    paTextureManager* m_textures;
    CShadowStage* m_shadowStage;
    CSoftPunchThroughStage* m_softPunchThroughStage;
    CDatabase* m_databases[kDatabaseCount] = {};
    CTexture2* m_clear = nullptr;
    CTexture2* m_white = nullptr;
    CTexture2* m_normal = nullptr;
    CTexture2* m_mask = nullptr;
    CTexture2* m_eyeColour = nullptr;
    CTexture2* m_eyeReflection = nullptr;
    CTexture2* m_reflection = nullptr;
    bool m_debugStreamsFixed = false;
};
