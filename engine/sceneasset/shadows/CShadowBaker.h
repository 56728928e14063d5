#pragma once
// Bakes the sun's shadow, the light of the scene's light nodes and ambient
// occlusion into the shadow stage's baked light map (red, blue and alpha),
// in the light-map space of the bake instances: the render instances whose
// shader group has pass flag 16 or 32. A bake is hundreds to thousands of
// passes, so it runs as a GPU task a few passes a frame: set-up, passes,
// a wait for the screen transition's frozen frame (so the new map appears
// under a wipe), then the composite and the callback. The frame renderer
// keeps it re-baking after the sun.
//
// Each record (one light direction or one tile of a light's view) draws
// the bake instances into a depth map, then once per sub-tile of the light
// map into a scratch target that is added (the sun: the maximum taken) into
// its square of the accumulation; four dilation passes and a composite into
// the mode's channel end the bake.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/post/paBakeRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAppGpuTaskService;
class CGameScene;
class CGpuTask;
class CPostProcessing;
class CRendertargetPool;
class CShadowStage;
class CTexture2;
class PCameraNode;
class PLightNode;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;
class CShadowBakeTask;
class paPostProcessing;

enum class BakeMode : int32_t { Sun = 0, LightNodes = 1, AmbientOcclusion = 2, SeedOnly = 3, Retired = 4 };

class CShadowBaker;
PA_LUA_CLASS(CShadowBaker, g_CShadowBakerClassInfo);

class CShadowBaker final : public IShadowBakerFrame {
public:
    static constexpr float kTaskCost = 30.0f;
    static constexpr int32_t kInitialPassesPerFrame = 30;
    static constexpr int32_t kSunTiles = 10;
    static constexpr int32_t kAoDirections = 128;
    static constexpr int32_t kDepthPass = 16; // the bake shaders' pass flags
    static constexpr int32_t kLightPass = 32;
    static constexpr int32_t kMapSize = 1024;
    static constexpr float kShadowBiasValue = -0.001f;

    // Told after every bake (an aborted one too) with the sun direction
    // times its distance and the baked light map.
    using Callback = void (*)(void* user, const vec3& sun, CTexture2* lightMap);

    // One list per bake parameter: the shader instances' slots it is
    // written into, each made with the list's kind and format.
    struct ParameterList {
        const char* name;
        int32_t type, format;
        struct Slot {
            PShaderInstance* instance; // lifetime: the bake geometry, kept for the baker's scene
            int32_t index;
        };
        std::vector<Slot> slots;
    };
    enum List : int32_t {
        kDepthTexture,
        kClmMap,
        kLightModelViewProj,
        kShadowBias,
        kLightmapScaleOffset,
        kShadowDirection,
        kShadowAngleFactors,
        kShadowAttenFactors,
        kShadowPosition,
        kShadowTint,
        kShadowColor,
        kListCount
    };

    // The render interface outlives the baker; the others are watched.
    CShadowBaker(int32_t recordCapacity, PRenderInterface* renderInterface, CPostProcessing* postProcessing,
                 CRendertargetPool* pool, CShadowStage* stage);
    ~CShadowBaker() override;
    CShadowBaker(const CShadowBaker&) = delete;
    CShadowBaker& operator=(const CShadowBaker&) = delete;

    // Off the service (its targets given back), lists emptied, callback
    // dropped; the baker is then inert.
    void dispose();
    bool isDisposed() const { return m_task == nullptr; }

    // The last queued run completed and nothing queued it again.
    bool done() const;
    // Every pass of the current bake drawn (it may still wait for the wipe).
    bool readyToProceed() const;
    // A seed step, then a fast sun bake at 30 passes a frame.
    void initialBake(CAppGpuTaskService* service, const vec3& sun, Callback callback, void* user);
    void rebake(const vec3& sun, bool fast) override;
    void setBakeColors(const vec4& sunShadowColour, float minAO, float aoScale);
    void registerWithScene(CGameScene* scene);
    void deregisterFromScene();

    // IShadowBakerFrame
    bool isDone() const override { return done(); }
    void abortBake() override { abortBakeRequested = true; }
    void setWipeCovered(bool covered) override { m_wipeCovered = covered; }

    // ---- what a bake reads and what tests look at ---------------------------
    BakeMode mode() const { return m_mode; } // of the records held
    BakeMode taskMode() const;
    int32_t passIndex() const;
    int32_t passCount() const;
    int32_t passesPerFrame() const;
    const vec3& sunDirection() const;
    float sunDistance() const;
    int32_t recordCount() const { return m_recordCount; }
    int32_t recordCapacity() const { return int32_t(m_records.size()); }
    const paBakeRecord& record(int32_t i) const { return m_records[size_t(i)]; }
    PLightNode* recordLight(int32_t i) const { return m_recordLights[size_t(i)]; }
    int32_t nodeClass() const { return m_nodeClass; }
    int32_t aoDivisor() const { return m_aoDivisor; }
    int32_t passesPerRecord() const { return m_passesPerRecord; }
    int32_t subTilesPerSide() const { return m_subTiles; }
    const vec3& fieldMin() const { return m_fieldMin; }
    const vec3& fieldMax() const { return m_fieldMax; }
    const std::vector<PRenderInstance*>& bakeInstances() const { return m_bakeInstances; }
    const ParameterList& parameterList(int32_t list) const { return m_lists[list]; }
    PCameraNode* bakeCamera() const { return m_bakeCamera; }
    bool wipeCovered() const { return m_wipeCovered; }
    CGpuTask* task() const;
    // The bake's targets while it holds them.
    CTexture2* depthMap() const { return m_depthMap; }
    CTexture2* scratch() const { return m_scratch; }
    CTexture2* accumulation() const { return m_accumulation; }

    vec4 sunShadowColor{16.0f / 255.0f, 20.0f / 255.0f, 60.0f / 255.0f, 1.0f};
    float minAOValue = 16.0f / 255.0f;
    float aoScaleFactor = 1.0f;
    bool fastBakePlease = false;
    bool dontWaitForWipe = false;
    bool priorityBake = false;
    bool lowQualityBake = false;
    bool midQualityBake = false;
    bool noSuperSampling = false;
    bool displayInProgress = false;
    bool debugDraw = false;
    bool forceNight = false;
    bool animateHack = false;
    bool abortBakeRequested = false;
    bool clearToWhite = false;
    bool rebakeAo = false;
    int32_t dbgPass = -1;
    int32_t dbgPasses = -1;
    int32_t priorityBakeSize = 60;

    // Lua's callback: the baker keeps the function referenced until the
    // next initialBake or dispose.
    void setLuaCallback(lua_State* L, int index);
    void callLuaCallback(const vec3& sun, CTexture2* lightMap);

private:
    friend class CShadowBakeTask;

    // ---- the set-ups and passes (CShadowBakePasses.cpp) ----------------------
    void setQuality(int32_t factor);
    paBakeQuality quality() const;
    void prepareScene();
    void setupSun(const vec3& direction, int32_t nx, int32_t ny);
    void setupAmbientOcclusion(int32_t gridX, int32_t gridY, int32_t directions);
    void setupLightNodes();
    void setupSeedOnly();
    int32_t beginBake();
    void copySeedLightMap();
    void renderBakePass(int32_t index, int32_t count);
    void depthPass(int32_t record);
    void subTilePass(int32_t record, int32_t pass);
    void dilationPass();
    void compositeInto(CTexture2* lightMap, BakeMode mode);
    void finishBake(bool aborted);
    void finishFlat();
    void releaseTargets();
    void callBack();
    void drawBakeList(uint32_t pass);
    void writeVector(int32_t list, const vec4& value);
    void writeMatrix(int32_t list, const float matrix[16]);
    void writeFloat(int32_t list, float value);
    void writeTexture(int32_t list, CTexture2* texture, const int32_t sampler[10]);
    CTexture2* bakedLightMap() const;
    paPostProcessing* library() const;

    PRenderInterface* m_renderInterface; // lifetime: the program's render interface, which outlives every stage
    paLuaWatched<CPostProcessing> m_postProcessing;
    paLuaWatched<CRendertargetPool> m_pool;
    paLuaWatched<CShadowStage> m_stage;
    paLuaWatched<CGameScene> m_scene;
    std::unique_ptr<CShadowBakeTask> m_task;
    CAppGpuTaskService* m_service = nullptr; // lifetime: the application's service, which outlives its tasks' owners
    Callback m_callback = nullptr;
    void* m_callbackUser = nullptr; // lifetime: never followed here; handed back to m_callback, whose caller keeps it
    paLuaRef m_luaCallback;
    lua_State* m_luaState = nullptr; // lifetime: the main Lua state, which outlives its objects

    std::vector<PRenderInstance*> m_bakeInstances; // lifetime: the bake geometry, kept for the baker's scene
    std::vector<PRenderSortEntry> m_bakeList;
    ParameterList m_lists[kListCount];
    PRenderJobStatistics m_stats;
    std::vector<paBakeRecord> m_records;
    std::vector<PLightNode*> m_recordLights; // lifetime: the scene's light nodes, read within the set-up's bake
    int32_t m_recordCount = 0;
    BakeMode m_mode = BakeMode::Sun;
    int32_t m_nodeClass = -1;
    int32_t m_frameStamp = 0;
    PCameraNode* m_bakeCamera = nullptr; // lifetime: in the scene's database; dropped with the scene
    CTexture2* m_depthMap = nullptr;     // lifetime: lent by m_pool for one bake
    CTexture2* m_scratch = nullptr;      // lifetime: lent by m_pool for one bake
    CTexture2* m_accumulation = nullptr; // lifetime: lent by m_pool for one bake
    vec3 m_fieldMin{100.0f, 100.0f, 100.0f};
    vec3 m_fieldMax{-100.0f, -100.0f, -100.0f};
    int32_t m_aoDivisor = 1;
    bool m_sceneReady = false;
    bool m_wipeCovered = true;
    int32_t m_superSampledSize = 0, m_subTiles = 0, m_finalTiles = 0, m_subTilePasses = 0, m_passesPerRecord = 0,
            m_finalPasses = 0;
};

extern int32_t g_CShadowBakerRegistration;
// "CShadowBaker"(recordCapacity, render interface, post-processing, pool,
// shadow stage): dispose, done, readyToProceed, initialBake(service, x, y,
// z, callback), rebake(x, y, z, fast), setBakeColors, registerWithScene,
// deregisterFromScene and the bake's properties.
void luaRegisterCShadowBaker(paLuaTableScope& scope);
