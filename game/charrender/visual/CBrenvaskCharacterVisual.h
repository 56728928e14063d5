#pragma once
// The drawable appearance of one player, umpire or preview figure. It keeps
// the player's appearance record, the team's uniform and identity and the
// shirt lettering, and from them, on a later update, takes a model from the
// pool and asks the character manager for up to 17 components (the dress
// rules live in CBrenvaskCharacterVisualBuild.cpp). Every render instance
// the model makes reports here and is fed the component's colours and the
// decoration textures; each frame the visual places the props that hang on
// joints, scales head and hands and runs the body-shape job. With a texture
// source it also composes the player's own skin and shirt-lettering maps.
//
// Main thread only, except the body-shape job: between kickJob and waitJob
// the job owns the joint table, the modifier list, the look-at state and the
// springs.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/render/device/paDeviceResetListener.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "game/characters/CBatStateLink.h"
#include "game/characters/CCricketUniformVisualConfig.h"
#include "game/characters/IActorVisual.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/charrender/blendshapes/paCharacterScratchPad.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/model/CCharacterModel.h"

#include <cstdint>

class CAppGpuTaskService;
class CBatVisualDegradation;
class CBodyShapeModifierList;
class CCharacterSkeleton;
class CCricketCharacterAssetMap;
class CCricketCharacterTextureCompressionQueue;
class CCricketCharacterTextureSource;
class CCricketHeadLookAtState;
class CJob;
class CJobManager;
class CJointTable;
class CLighting;
class CPostProcessing;
class CProceduralJointSet;
class CTexture2;
class CUniformDecorator;
class paCharacterManager;
struct CCricketHeadLookAtConfig;
struct CCricketPlayerExtraConfig;
struct lua_State;

enum ECharacterVisualCategory : int32_t {
    kVisualNone = 0,
    kVisualBatter = 1,
    kVisualBowler = 2,
    kVisualFielder = 3,
    kVisualKeeper = 4,
    kVisualUmpire = 5,
    kVisualPlain = 6,
    kVisualHelmet = 7,
    kVisualBattingPads = 8,
    kVisualBattingGloves = 9,
    kVisualArmGuards = 10,
    kVisualKeepingPads = 11,
    kVisualKeepingGloves = 12,
    kVisualPreview = 13,
    kVisualAppearance = 14,
};

// What one component is built from.
struct CCharacterComponentMaterial {
    paString modelPath;   // files "<path>.modelcomponent", ".vbo", ".blendshapes"; empty: no component
    paString texturePath; // "<path>.texpack"; empty: none
    paString patternPath; // "<path>.texture" (pattern or skin map); empty: none
    vec4 colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    bool fixedColours = false;
};

// A joint that places a component's scene node: an index into the skeleton
// (-1: none), turned by angle radians about its y axis.
struct CCharacterVisualAttachment {
    int32_t joint = -1;
    float angle = 0.0f;
    bool keepScale = true;
};

class CBrenvaskCharacterVisual final : public ICharacterModelListener,
                                       public paDeviceResetListener,
                                       public ICullActor,
                                       public CBatStateLink,
                                       public CTextureCompressionClient,
                                       public IActorVisual {
public:
    static constexpr int32_t kComponents = 17;
    static constexpr int32_t kBatComponent = 10;
    static constexpr int32_t kJointTableCapacity = 192;

    enum Flag : uint32_t {
        kRebuildPending = 1u << 0,
        kMorphWeightsDirty = 1u << 1,
        kWantNewBodyShape = 1u << 2,
        kWearsHeadwear = 1u << 3,
        kWantLoaded = 1u << 4,
        kArmJointsDirty = 1u << 6,
        kLongSleeves = 1u << 7,
        kShadowFlagsShift = 8,
        kShadowFlagsMask = 3u << 8,
        kNameAndNumberQuality = 1u << 10,
        kBuilt = 1u << 11,
        kVisible = 1u << 12,
        kColourMapDone = 1u << 13,
        kNormalMapDone = 1u << 14,
        kDecalMapDone = 1u << 15,
        kMapsDone = kColourMapDone | kNormalMapDone | kDecalMapDone,
        kFaceProtected = 1u << 16,
        kWearsEyewear = 1u << 17,
        kMapsKickedExternally = 1u << 18,
        kStaticHeadTextures = 1u << 19,
        kShadowQuality = 1u << 20,
        kNoModelAvailable = 1u << 21,
    };
    // The own-kit and helmet modes of applyConfig.
    static constexpr int32_t kKitNormal = 0;
    static constexpr int32_t kKitOwn = 2;
    static constexpr int32_t kKitHelmet = 3;

    // Borrows all four (the scripts' constructor keeps them alive with the
    // visual). The manager, catalogue and lighting may be null only for a
    // visual that is never updated (it then carries its bat-state link alone).
    CBrenvaskCharacterVisual(paCharacterManager* manager, const CCricketCharacterAssetMap* assetMap,
                             CCharacterSkeleton* skeleton, CLighting* lighting);
    ~CBrenvaskCharacterVisual() override;
    CBrenvaskCharacterVisual(const CBrenvaskCharacterVisual&) = delete;
    CBrenvaskCharacterVisual& operator=(const CBrenvaskCharacterVisual&) = delete;

    // ---- life
    void dispose();
    bool isDisposed() const;
    void unload();
    void initDynamicMapsAsUncompressedRendertargets(CAppGpuTaskService* tasks, CPostProcessing* post,
                                                    CCricketCharacterTextureSource* source);
    void initDynamicMapsAsDxtCompressed(CCricketCharacterTextureCompressionQueue* queue, CAppGpuTaskService* tasks,
                                        CPostProcessing* post, CCricketCharacterTextureSource* source);

    // ---- configuration
    // Accepts a new state unless nothing differs; true when accepted.
    bool applyConfig(const CCricketCharacterVisualConfig& config, const CCricketUniformVisualConfig& uniform,
                     const CCricketPlayerExtraConfig& extra, const CCricketUniformTeamIdentityConfig& identity,
                     int32_t category, bool rightHanded, int32_t kitMode, int32_t sleeveVariant,
                     bool sleeveVariantGiven, int32_t shadowFlags);
    // Copies the five lettering fields (height scale at least 0.2); true when
    // any differed.
    bool setExtraConfig(const CCricketPlayerExtraConfig& extra);
    // The category of a name (case-blind) and its sleeve variant; false for
    // a name outside the table.
    static bool lookUpCategory(const char* name, int32_t* category, int32_t* sleeveVariant);
    void resetComponentMaterials();
    const CCharacterComponentMaterial& getComponentMaterial(int32_t index) const { return m_materials[index]; }

    // ---- per frame (the Lua tables are passed on by stack index)
    void update(lua_State* L, int bodyRules, int springSettings, int locators, int springs);
    void beginUpdateSkinning(CJobManager* jobs);
    void updateSkinning();
    void endUpdateSkinning();
    void updateBodyShapeLocal();
    void updateBodyShapeWorld(const CCricketHeadLookAtConfig* config);
    void kickJob(CJobManager* jobs, float dt, bool lookFlagA, bool lookFlagB, bool debugDraw, const char* name);
    void waitJob(CJobManager* jobs);
    void scriptsReloaded();
    void onReset();
    void patchIKFromOther(const CBrenvaskCharacterVisual& other);
    void draw(PRenderInterface* renderInterface, const CCamera& camera);

    // ---- state
    bool isBeingStreamed() const;
    bool isLoaded() const;
    bool isModelReady() const;
    void setWantLoaded(bool want) { setFlag(kWantLoaded, want); }
    bool getWantLoaded() const { return hasFlag(kWantLoaded); }
    void setVisible(bool visible) override { setFlag(kVisible, visible); }
    bool isVisible() const override { return hasFlag(kVisible); }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? m_flags | flag : m_flags & ~flag; }
    uint32_t flags() const { return m_flags; }
    int32_t category() const { return m_category; }
    int32_t kitMode() const { return m_kitMode; }
    int32_t sleeveVariant() const { return m_sleeveVariant; }
    float heightScale() const { return m_heightScale; }
    CCharacterModel* characterModel() const { return m_model; }
    CCharacterSkeleton* skeleton() const { return m_skeleton; }
    const CCricketCharacterVisualConfig& config() const { return m_config; }
    const paBlendWeightMap& morphWeights() const { return m_morphWeights; }
    const vec4& shineColour() const { return m_shineColour; }
    CJointTable* jointTable() const { return m_jointTable; }
    CCricketHeadLookAtState* headLookAt() const { return m_headLookAt; }
    CProceduralJointSet* locatorSprings() const { return m_springs; }
    CBodyShapeModifierList* bodyShapeModifiers() const { return m_modifiers; }
    bool hasJob() const { return m_job != nullptr; }

    // ---- joints and attachments
    int32_t hatJoint() const { return m_hatJoint; }
    int32_t eyewearJoint() const { return m_eyewearJoint; }
    const CCharacterVisualAttachment& attachment(int32_t index) const { return m_attachments[index]; }
    // The skeleton's joint of that name (-1 when unknown), angle 0.
    void setAttachmentJoint(int32_t index, const char* jointName, bool keepScale) override;
    void setAttachmentAngle(int32_t index, float radians) { m_attachments[index].angle = radians; }
    bool setIkTarget(const char* endJoint, const char* referenceA, const char* referenceB, const char* targetJoint,
                     const vec3& position);
    void clearIkTarget(const char* endJoint);
    void setLookAt(const vec3* point);
    const vec3* lookAt() const { return m_lookAtPresent ? &m_lookAt : nullptr; }
    float lookAtTurnRateScale = 1.0f;

    // ---- bat wear and decorations
    void setBatVisualDegradation(CBatVisualDegradation* wear) { m_batWear = wear; }
    CBatVisualDegradation* getBatWear(int32_t* slot) const;
    void batImpact(float intensity, float opacity);
    CUniformDecorator* uniformDecorator = nullptr; // lifetime: kept with a script's visual; needed for the decal map

    // ---- the dynamic maps: skin colour, skin normal and shirt lettering,
    // composed for this player by one GPU task (render-target set-up) or a
    // map per step of the compression queue (compressed set-up). The map
    // kinds are the queue's numbers and the task's bits 1 << kind.
    enum MapKind : int32_t { kMapColour = 0, kMapNormal = 1, kMapDecal = 2 };
    static constexpr const char* kTier1ColourPath = "characters/heads/tier1/tier1_col.texture";
    static constexpr const char* kTier1NormalPath = "characters/heads/tier1/tier1_nrm.texture";
    void kickMapsNow(const CCricketCharacterVisualConfig& config, const CCricketUniformVisualConfig& uniform);
    // A prepared head's database: no head is prepared from disc here, so
    // nothing is cleared; the on-disc id is taken and not used.
    void clearDatabaseHead(int32_t onDiscId) { (void)onDiscId; }
    bool areDynamicMapsDone();
    CCricketCharacterTextureSource* textureSource() const { return m_textureSource; }
    CTexture2* skinColourMap() const { return m_skinColourMap; }
    CTexture2* skinNormalMap() const { return m_skinNormalMap; }
    CTexture2* decalMap() const { return m_decalMap; }
    // The map bits the task draws when it next runs; whether it is queued.
    uint32_t mapTaskKinds() const;
    bool isMapTaskQueued() const;
    // Each restores the render interface's viewport and depth and stencil
    // states (when one is given), then composes into the source's work image.
    void composeSkinColour(PRenderInterface* renderInterface);
    void composeSkinNormal(PRenderInterface* renderInterface);
    // The shirt lettering into target (the decal map when null); nothing
    // without a decorator or a decal map.
    void drawLettering(PRenderInterface* renderInterface, CTexture2* target);
    // The shirt number as drawn: a leading zero only for 0 to 9 when asked.
    static void formatShirtNumber(char (&out)[16], int32_t number, bool leadingZero);
    void debugDrawDynamicTextures();
    // CTextureCompressionClient
    bool beginCompression(PRenderInterface* renderInterface, int32_t kind, CTexture2** source,
                          CTexture2** target) override;
    void onCompressionComplete(int32_t kind) override;

    // ---- shader parameters
    int32_t shaderBindingCount() const { return m_bindings.getCount(); }
    PShaderInstance* shaderBinding(int32_t index, int32_t* component) const;
    void applyShaderParameters(int32_t component, PShaderInstance* shader);
    void refreshComponentParameters(int32_t component);
    // The decoration texture slots, pending then in use.
    enum Decoration { kTeamSponsor, kEquipmentSponsorLight, kEquipmentSponsorDark, kBatSponsor, kEmblem, kDecorations };
    CTexture2* decoration(Decoration which) const { return m_decorations[which]; }
    CTexture2* pendingDecoration(Decoration which) const { return m_pending[which]; }

    // ---- process-wide switches the scripts set
    static void setTestFaceMode(bool on);
    static bool testFaceMode();
    static void setBobbleHead(float amount);
    static void setBobbleHand(float amount);
    static void setHeadScaleInfluence(float influence);
    static void setHandScaleInfluence(float influence);

    // IActorVisual (an actor's visual is made by the actor, in paAlloc'd
    // memory, and ends through destroy)
    uint32_t appearanceFlags() const override { return m_flags; }
    const char* componentModelName(int32_t slot) const override;
    int32_t attachmentJointIndex(int32_t slot) const override;
    void destroy() override;
    // ICharacterModelListener
    void onInstanceCreated(int32_t component, PRenderInstance* instance, PShaderInstance* shader) override;
    void onInstanceDestroyed(int32_t component, PRenderInstance* instance, PShaderInstance* shader) override;
    // paDeviceResetListener
    void onDeviceReset() override { m_flags |= kRebuildPending; }
    // ICullActor
    bool isShown() const override { return hasFlag(kVisible) && m_model; }
    bool updateVisibility(PCameraNode* camera) override;
    bool isExcludedFromCull() const override { return false; }
    bool drawsSeparately() const override { return false; }
    CModel* model() const override { return nullptr; }
    int32_t renderNodeCount() const override { return m_model ? m_model->getNodeCapacity() : 0; }
    int32_t writeVisibleNodes(PNode** out, int32_t capacity, uint64_t mask) override;

private:
    struct Binding {
        int32_t component;
        PShaderInstance* shader;
    };
    class MapTask;
    // The components of the current configuration (the dress rules).
    void rebuild();
    // The head's blend-shape weights from the ethnicity, the head sliders
    // and the forehead sliders.
    void rebuildMorphWeights(bool noEarAngle);
    void bindSkeleton(lua_State* L, int bodyRules, int springSettings, int locators, int springs);
    void swapInDecorationTextures();
    bool decorationsSettled() const;
    void releaseDecorations();
    void startDynamicMaps();
    void createDynamicMaps();
    void runMapTask(PRenderInterface* renderInterface, uint32_t kinds);
    void finishMapKinds(uint32_t kinds);
    // The viewport over the whole target and the default depth and stencil
    // states; nothing without an interface.
    static void restoreRenderState(PRenderInterface* renderInterface);
    // A head or hand joint scaled by its slider (or the bobble amount),
    // blended towards the skeleton's own scale by influence.
    void scaleJoint(int32_t joint, const vec3& inverseScale, uint8_t slider, float bobble, float influence);

    vec4 m_shineColour{1, 1, 1, 1};
    paGrowArray<Binding> m_bindings;
    CCharacterModel* m_model = nullptr; // lifetime: lent by the manager's pool; given back by unload and dispose
    paCharacterManager* m_manager; // lifetime: kept with a script's visual (luaKeepWith)
    CCricketCharacterTextureSource* m_textureSource = nullptr; // lifetime: kept with a script's visual
    // Watched: at the state's close the queue may end first, and dispose
    // takes the visual's items out of it.
    paLuaWatched<CCricketCharacterTextureCompressionQueue> m_compressionQueue;
    CAppGpuTaskService* m_gpuTasks = nullptr; // lifetime: kept with a script's visual
    CPostProcessing* m_postProcessing = nullptr; // lifetime: kept with a script's visual; stored only
    const CCricketCharacterAssetMap* m_assetMap; // lifetime: kept with a script's visual (luaKeepWith)
    CCricketCharacterVisualConfig m_config;
    CCricketUniformVisualConfig m_uniform;
    int32_t m_kitMode = kKitNormal;
    CCharacterSkeleton* m_skeleton; // lifetime: kept with a script's visual (luaKeepWith)
    CBatVisualDegradation* m_batWear = nullptr; // lifetime: kept with a script's visual
    int32_t m_batWearSlot = -1;
    bool m_rightHanded = false;
    int32_t m_hatJoint = -1;
    int32_t m_eyewearJoint = -1;
    float* m_hairAdjustment = nullptr; // lifetime: the skeleton's adjustment of "Head_HairJoint"
    CLighting* m_lighting; // lifetime: kept with a script's visual (luaKeepWith)
    CCharacterComponentMaterial m_materials[kComponents];
    CJointTable* m_jointTable = nullptr; // lifetime: own
    CBodyShapeModifierList* m_modifiers = nullptr; // lifetime: own, 16-byte aligned
    CCricketHeadLookAtState* m_headLookAt = nullptr; // lifetime: own, 16-byte aligned
    CProceduralJointSet* m_springs = nullptr; // lifetime: own, 16-byte aligned
    CJob* m_job = nullptr; // lifetime: the job manager's record, deleted by waitJob
    CJobManager* m_jobs = nullptr; // lifetime: the manager m_job came from, while it is in flight
    paBlendWeightMap m_morphWeights;
    int32_t m_sleeveVariant = 0;
    bool m_sleeveVariantGiven = false;
    CCricketUniformTeamIdentityConfig m_identity;
    paString m_shirtPlayerName;
    paString m_shirtTeamName;
    int32_t m_shirtNumber = 0;
    int32_t m_age = 0;
    float m_heightScale = 1.0f;
    int32_t m_category = -1;
    uint32_t m_flags = kMorphWeightsDirty | (2u << kShadowFlagsShift) | kMapsDone | kShadowQuality;
    CCharacterVisualAttachment m_attachments[kComponents];
    CTexture2* m_pending[kDecorations] = {};     // lifetime: one reference each, given back when replaced
    CTexture2* m_decorations[kDecorations] = {}; // lifetime: one reference each, given back when replaced
    int32_t m_headJoint = -1;
    int32_t m_leftHandJoint = -1;
    int32_t m_rightHandJoint = -1;
    int32_t m_leftEyeJoint = -1;
    int32_t m_rightEyeJoint = -1;
    vec3 m_lookAt{0, 0, 0};
    bool m_lookAtPresent = false;
    CTexture2* m_decalMap = nullptr;       // lifetime: own reference (the dynamic maps)
    CTexture2* m_skinNormalMap = nullptr;  // lifetime: own reference (the dynamic maps)
    CTexture2* m_skinColourMap = nullptr;  // lifetime: own reference (the dynamic maps)
    MapTask* m_mapTask = nullptr; // lifetime: own; cancelled with its service when it goes
    uint32_t m_sleeveDraws = 0; // the draws behind a sleeve variant nobody gave
};

PA_LUA_CLASS(CBrenvaskCharacterVisual, g_CBrenvaskCharacterVisualClassInfo);
extern int32_t g_CBrenvaskCharacterVisualRegistration;
void luaRegisterCBrenvaskCharacterVisual(paLuaTableScope& scope);
