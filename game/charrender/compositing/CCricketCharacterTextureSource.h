#pragma once
// The layer library that players' skin colour, skin normal and decal maps
// are composed from on the graphics card. The library is one texture pack
// of small layer images and an atlas description that places each layer
// in the full map; the source draws into two square work targets in turn,
// so each layer operation reads the current work image ("previous") and
// the layer ("texture2d") through one "creator_" shader of the scripts'
// database and its result becomes the current image. The character visual
// chooses the layers; at the end it copies the work image out into the
// player's own texture.
//
// The atlas description is file data: a 32-bit count, then 60-byte records
// of a 32-byte name and seven 32-bit values {unused, x, y, width, height,
// atlasWidth, atlasHeight}. init checks it whole and fails, with a
// message, when it is short, a layer is missing or a layer's atlas size is
// zero.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class CBlobAsset;
class CDatabase;
class CPostProcessing;
class CTexture2;
class CTexturePack;
class PCameraNode;
class PRenderInterface;
class PShaderInstance;
class paFile;
class paScreenTexture;
class paTextureManager;

// One layer's place in its atlas, in pixels (rows from the top).
struct paLayerCell {
    uint32_t unused, x, y, width, height, atlasWidth, atlasHeight;
};

// One composing request as its caller made it, reported before anything is
// drawn (and whether or not anything is): tools and tests watch what a map
// is made of without reading pixels back.
struct paTextureSourceOperation {
    enum Kind : int32_t { kBase, kMultiply, kOverlay, kTwoTint, kThreeTint, kAlphaBlendTinted, kTintAll, kCopyInto,
                          kProcessNormalsInto };
    Kind kind = kBase;
    int32_t layer = -1;   // the detail layer; the ethnicity for kBase; -1 otherwise
    int32_t mapKind = -1; // kBase only: kKindNormal or kKindColour
    float amount = 0.0f;  // kMultiply and kOverlay
    vec4 tints[3] = {};   // as many as the operation takes
    int32_t shiftX = 0, shiftY = 0;
    const CTexture2* target = nullptr; // kCopyInto and kProcessNormalsInto
};

class ITextureSourceObserver {
public:
    virtual ~ITextureSourceObserver() = default;
    virtual void onOperation(const paTextureSourceOperation& operation) = 0;
};

class CCricketCharacterTextureSource {
public:
    static constexpr int32_t kKindNormal = 0;
    static constexpr int32_t kKindColour = 1;
    static constexpr int32_t kEthnicities = 7;
    static constexpr int32_t kDetailLayers = 40;
    static constexpr int32_t kLayerCount = 2 * kEthnicities + kDetailLayers;
    static constexpr uint32_t kRecordBytes = 60;
    static constexpr uint32_t kNameBytes = 32;
    static constexpr const char* kSceneName = "cctexturesource";

    struct Layer {
        paLayerCell cell{};
        CTexture2* texture = nullptr; // lifetime: one reference while initialised, given back in dispose
    };
    enum ShaderSlot : int32_t {
        kTwoTint,
        kThreeTint,
        kAlphaBlendTinted,
        kCopyTinted,
        kRestore,
        kCopy,
        kMultiply,
        kOverlay,
        kProcessNormals,
        kShaderCount
    };

    // The work targets of size x size and the private scene. A scene that
    // cannot be made (another live source holds the name) leaves the
    // source unusable: isUsable is false and init fails.
    CCricketCharacterTextureSource(CBlobAsset* atlas, CTexturePack* pack, CDatabase* database, int32_t size);
    ~CCricketCharacterTextureSource();
    CCricketCharacterTextureSource(const CCricketCharacterTextureSource&) = delete;
    CCricketCharacterTextureSource& operator=(const CCricketCharacterTextureSource&) = delete;

    bool isUsable() const { return m_camera != nullptr && m_current != nullptr; }
    // Draws and shader instances go to the primary renderer's back end
    // unless a caller (a test, a tool) names another.
    void setRenderInterface(PRenderInterface* renderInterface) { m_renderInterface = renderInterface; }
    // At most one; the caller clears it before it goes.
    void setObserver(ITextureSourceObserver* observer) { m_observer = observer; }
    // Finds the 54 layers and makes the nine shader instances; false, with
    // the reason in *error and nothing changed, when the atlas, a layer or
    // a shader is missing or the description is malformed.
    bool init(std::string* error);
    // Pumps the asset and texture managers until the pack, the atlas and
    // the database have loaded.
    void block();
    void dispose();

    // ---- composing -------------------------------------------------------------
    void resetShift() { shiftX = shiftY = 0; }
    void addShift(int32_t dx, int32_t dy)
    {
        shiftX += dx;
        shiftY += dy;
    }
    void copyEthnicityBase(int32_t kind, int32_t ethnicity);
    void applyMultiplyLayer(int32_t layer, float amount);
    void applyOverlayLayer(int32_t layer, float amount);
    void applyTwoTintLayer(int32_t layer, const vec4& tint, const vec4& tint2);
    void applyThreeTintLayer(int32_t layer, const vec4& tint, const vec4& tint2, const vec4& tint3);
    void applyAlphaBlendTintedLayer(int32_t layer, const vec4& tint);
    void tintAll(const vec4& tint);
    // The work image into the target (cleared to white first), and as a
    // TGA into the file when one is given.
    void copyInto(CTexture2* target, paFile* file);
    // The same through the normal processing (cleared to mid grey first).
    void processNormalsInto(CTexture2* target, paFile* file);

    int32_t getWidth() const;
    int32_t getHeight() const;
    bool isInitialised() const { return initialised; }
    CTexture2* currentTarget() const { return m_current; }
    CTexture2* otherTarget() const { return m_other; }
    CTexture2* depthTarget() const { return m_depth; }
    PShaderInstance* shader(ShaderSlot slot) const { return m_shaders[slot]; }
    const Layer& baseLayer(int32_t kind, int32_t ethnicity) const { return m_base[kind][ethnicity]; }
    const Layer& detailLayer(int32_t index) const { return m_detail[index]; }
    paTextureManager* textureManager() const { return m_textures; }
    static const char* layerName(int32_t index); // 0-13 base (kind-major), then detail
    // The "cell" vector of a layer's cell, (0, 0, 1, 1) for none.
    static vec4 cellVector(const paLayerCell* cell);
    // The quad's four corners (x, y pairs) for a cell or none, shifted by
    // (sx, sy) pixels on a width x height work image; texture coordinates
    // are (0, 0), (1, 0), (1, 1), (0, 1) in that order.
    static void cellQuad(float out[8], const paLayerCell* cell, int32_t sx, int32_t sy, int32_t width,
                         int32_t height);

    int32_t shiftX = 0, shiftY = 0;
    bool initialised = false;

private:
    PRenderInterface* renderInterface() const;
    void passSetup(PRenderInterface* ri, CTexture2* destination, const vec4& clear);
    void layerPass(const Layer& layer, PShaderInstance* shader);
    void copyOut(CTexture2* target, paFile* file, PShaderInstance* shader, const char* sourceParameter,
                 const vec4& clear);
    void drawCellQuad(PRenderInterface* ri, PShaderInstance* shader, const paLayerCell* cell, int32_t sx, int32_t sy);
    const Layer* detail(int32_t index) const
    {
        return index >= 0 && index < kDetailLayers ? &m_detail[index] : nullptr;
    }
    void swapTargets();
    void releaseLayers();
    void report(paTextureSourceOperation::Kind kind, int32_t layer, float amount = 0.0f, const vec4* tints = nullptr,
                int32_t tintCount = 0, int32_t mapKind = -1, const CTexture2* target = nullptr) const;

    CBlobAsset* m_atlas = nullptr;         // lifetime: one asset reference, given back in dispose
    CTexturePack* m_pack = nullptr;        // lifetime: one pack reference, given back in dispose
    CDatabase* m_database = nullptr;       // lifetime: one asset reference, given back in dispose
    paTextureManager* m_textures = nullptr; // lifetime: the pack's manager, which outlives its packs
    CTexture2* m_current = nullptr;        // lifetime: one reference, given back in dispose
    CTexture2* m_other = nullptr;          // lifetime: one reference, given back in dispose
    CTexture2* m_depth = nullptr;          // lifetime: one reference, given back in dispose
    Layer m_base[2][kEthnicities];
    Layer m_detail[kDetailLayers];
    uint32_t m_scene = 0;
    PCameraNode* m_camera = nullptr; // lifetime: m_scene's
    PShaderInstance* m_shaders[kShaderCount] = {}; // lifetime: m_scene's, destroyed with it in dispose
    std::unique_ptr<paScreenTexture> m_screen; // holds the shared immediate instance while alive
    PRenderInterface* m_renderInterface = nullptr; // lifetime: the caller's, who clears it before it goes
    ITextureSourceObserver* m_observer = nullptr;  // lifetime: the caller's, who clears it before it goes
};

PA_LUA_CLASS(CCricketCharacterTextureSource, g_CCricketCharacterTextureSourceClassInfo);
extern int32_t g_CCricketCharacterTextureSourceRegistration;
// "CCricketCharacterTextureSource"(atlas, texturePack, database, size) with
// init, block and dispose.
void luaRegisterCCricketCharacterTextureSource(paLuaTableScope& scope);
