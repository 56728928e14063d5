#pragma once
// The character manager streams the components of character models: for
// each requested component it reads the ".modelcomponent" file straight into
// the model's main memory and the ".vbo" file's vertices straight into the
// model's locked vertex data (its indices through a temporary buffer),
// starts the component's texture pack and texture, has the blend shapes
// applied, and once all of that is ready has the model build the component,
// at most one build per update, the most recently queued first. A model's
// vertex data stays locked while any of its requests is in flight. It owns
// the character shader set and the blend-shape scratch pad, and reports its
// queue to the asset load monitor so loading screens wait for characters.
//
// Main thread only; the reads run on the blob reader thread and the blends on
// job queue 1, and the manager only polls them.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/charrender/blendshapes/paCharacterScratchPad.h"

#include <cstdint>

class CAssetLoadMonitor;
class CBlobManager;
class CCharacterModel;
class CCharacterModelPool;
class CGraphicsSettings;
class CJobManager;
class CShadowStage;
class CSoftPunchThroughStage;
class CTexture2;
class CTexturePack;
class ICharacterModelListener;
class paAssetManager;
class paCharacterShaderSet;
class paTextureManager;

// One queued component load.
struct paCharacterComponentRequest {
    enum Name { kUnused, kComponentFile, kVertexFile, kTexturePackFile, kBlendShapeFile, kTextureFile, kNameCount };

    CCharacterModel* model = nullptr;
    int32_t component = 0;
    paBlobRequest componentRead{nullptr, 0};
    paBlobRequest vertexRead{nullptr, 0};
    paCharacterPrivate::BlendShapeEntry* blendEntry = nullptr;
    const paBlendWeightMap* blendWeights = nullptr;
    CTexturePack* texturePack = nullptr;
    CTexture2* texture = nullptr;
    uint16_t* indexBuffer = nullptr; // from paAlloc, owned until the build
    int32_t indexCount = 0;
    int32_t componentBytes = 0;
    int32_t vertexBytes = 0;
    paString names[kNameCount];
    ICharacterModelListener* listener = nullptr;
    int32_t shadowFlags = 0;
    bool blendShapesOnly = false;
    // Refused when kicked (a file the packages lack, or one beyond its budget).
    bool refused = false;

    ~paCharacterComponentRequest();
};

class paCharacterManager final : public paLoadSource {
public:
    static constexpr int32_t kScratchBytes = 87040;
    static constexpr int32_t kBlendSlotBytes = 1048576;
    static constexpr int32_t kBlendSlots = 3;
    static constexpr int32_t kBlendEntries = 128;
    // How long wait keeps updating before it leaves the queue as it is.
    static constexpr double kWaitSeconds = 30.0;

    struct Services {
        CAssetLoadMonitor* monitor;
        paAssetManager* assets;
        CBlobManager* blobs;
        paTextureManager* textures;
        CJobManager* jobs;
        CGraphicsSettings* graphicsSettings;
        CCharacterModelPool* pool;
        CShadowStage* shadowStage;                     // may be null
        CSoftPunchThroughStage* softPunchThroughStage; // may be null
    };

    // Registers with the monitor, makes the shader set and the scratch pad.
    explicit paCharacterManager(const Services& services);
    ~paCharacterManager() override;
    paCharacterManager(const paCharacterManager&) = delete;
    paCharacterManager& operator=(const paCharacterManager&) = delete;

    // Queues and kicks one component load; empty names mean none. A second
    // request for a (model, component) still queued is a caller's error
    // and stops the program. blendWeights (may be null) must live until the
    // request completes.
    void requestComponent(CCharacterModel* model, int32_t component, const paString& baseName,
                          const paString& texturePackBase, const paString& textureBase,
                          ICharacterModelListener* listener, int32_t shadowFlags, const paBlendWeightMap* blendWeights,
                          bool blendShapesOnly);
    bool isModelIdle(const CCharacterModel* model) const;
    // Queued requests stop reporting to the listener (one that is going).
    void forgetListener(const ICharacterModelListener* listener);
    bool isQueued(const CCharacterModel* model, int32_t component) const;
    CCharacterModelPool* getModelPool() const { return m_pool; }
    paTextureManager* getTextureManager() const { return m_textures; }
    bool isScratchPadIdle() { return m_scratchPad.isIdle(); }
    paCharacterShaderSet* getShaderSet() const { return m_shaderSet; }

    void dispose();
    bool canDispose() { return m_scratchPad.isIdle() && m_queue.getCount() == 0; }
    bool isDisposed() const { return m_disposed; }
    bool isBeingStreamed(const CCharacterModel* model) const;
    bool hasPendingLoads() const { return m_queue.getCount() > 0; }
    void update();
    // Updates (and the texture manager) until nothing is queued and the
    // scratch pad is idle, or kWaitSeconds have passed.
    void wait();
    // The clock wait reads, in seconds (null: the performance counter's).
    static void setWaitClock(double (*clock)());
    void clearBlendshapeScratchpad();

    int32_t requestsInFlight() const { return m_inFlight; }
    int32_t queueLength() const { return m_queue.getCount(); }
    const paCharacterComponentRequest& request(int32_t index) const { return *m_queue[index]; }
    paCharacterPrivate::ScratchPad& scratchPad() { return m_scratchPad; }

    // paLoadSource
    int32_t getPendingCount() override { return m_queue.getCount(); }
    void printPending() override {}
    void stop() override {}
    const char* getName() override { return "paCharacterManager"; }

private:
    void kick(paCharacterComponentRequest& request);
    // Refuses the request at its kick, logged.
    void refuse(paCharacterComponentRequest& request, const char* why);
    // failed: refused, or a read failed; ready: everything it needs is there.
    void poll(const paCharacterComponentRequest& request, bool* failed, bool* ready) const;
    // Completes queue entry i; true when it built (or re-blended) without failing.
    bool complete(int32_t index, bool failed);
    // Drops every queued request once its reads are over, unlocking the models.
    void dropQueue();

    paGrowArray<CCharacterModel*> m_lockedModels; // lifetime: models of m_pool; its dispose is refused while one is locked
    paGrowArray<paCharacterComponentRequest*> m_queue; // lifetime: own, deleted as they complete or at dispose
    CAssetLoadMonitor* m_monitor; // lifetime: kept with a script's manager (luaKeepWith); a program service
    CBlobManager* m_blobs; // lifetime: kept with a script's manager (luaKeepWith); a program service
    paTextureManager* m_textures; // lifetime: kept with a script's manager (luaKeepWith); a program service
    CCharacterModelPool* m_pool; // lifetime: kept with a script's manager (luaKeepWith); dropped at dispose
    paCharacterShaderSet* m_shaderSet = nullptr; // lifetime: own, deleted at dispose
    int32_t m_inFlight = 0;
    bool m_disposed = false;
    paCharacterPrivate::ScratchPad m_scratchPad;
};
PA_LUA_CLASS(paCharacterManager, g_CCharacterManagerClassInfo);

extern int32_t g_CCharacterManagerRegistration;
void luaRegisterCCharacterManager(paLuaTableScope& scope);
