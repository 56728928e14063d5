#pragma once
// The stadium crowd: seat sections of the seating model, their occupancy
// from the attendance, and the per-frame visibility work the impostor
// images are oriented by. The frame renderer kicks the visibility during a
// view's set-up and calls the render pass in its pass list.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/crowd/ICrowdFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimatedProp;
class CAnimationNetworkInstanceGroup;
class CAnimationProvider;
class CDatabase;
class CGameScene;
class CIAsset;
class CJobManager;
class CMaterialGroups;
class CModel;
class CTexture2;
class paAssetManager;
class paAssetNotifier;
class paCrowdImpostors;
class paCrowdVisibility;
class PRenderInterface;
class paSceneAsset;
class paTextureManager;
struct CCamera;
struct CCrowdSection;

class CCrowd final : public ICrowdFrame {
public:
    static constexpr int32_t kHeadCountWhileLoading = 50000;
    using SeedSource = int32_t (*)();

    CCrowd(paAssetNotifier* notifier, CJobManager* jobs);
    ~CCrowd() override;
    CCrowd(const CCrowd&) = delete;
    CCrowd& operator=(const CCrowd&) = delete;

    // Starts loading the seating model into the game scene's scene (the
    // model of that name when the manager has one); its sections are made
    // once it has loaded, then the callback (when valid) runs protected
    // with the crowd. Returns the model (the crowd keeps a reference).
    CModel* loadSeatingModel(paAssetManager* manager, CGameScene* scene, CMaterialGroups* materialGroups,
                             const char* name, lua_State* L, int callbackIndex);
    CModel* seatingModel() const { return m_seatingModel.get(); }
    // Places a flag model among the seats once its database has loaded:
    // every step-th seat of each section, facing the ground's centre.
    void generateFlags(paTextureManager* textures, paAssetManager* manager, paAssetNotifier* notifier,
                       CGameScene* scene, const char* modelName, const char* colourMapName);
    int32_t flagCount() const { return int32_t(m_flags.size()); }
    CModel* flag(int32_t index) const { return m_flags[size_t(index)]->get(); }

    // A prop of the crowd's playing the provider's clips on the model's root
    // node, its animation run with the crowd's other props by kick and
    // sync. Null when the prop cannot be initialised.
    CAnimatedProp* bindAnimationProvider(CModel* model, CAnimationProvider* provider);
    int32_t propCount() const { return int32_t(m_props.size()); }
    CAnimationNetworkInstanceGroup* animationGroup() const { return m_animationGroup.get(); }
    void kick();
    void sync();

    // The impostor atlases (paImpostorAtlas.h): the renderer, its targets,
    // groups and the sections bound to them.
    paCrowdImpostors& impostors() { return *m_impostors; }
    bool initAtlasRenderer(CDatabase* shaders, PRenderInterface* renderInterface);
    // Groups in scenes of their own, made by the seating's asset manager.
    void createImpostorGroups(int32_t count);
    CModel* loadImpostorModel(int32_t group, const char* name, bool seat);
    void setSectionImpostorGroup(int32_t section, int32_t group, const vec2& a, const vec2& b);
    // The frame's crowd pass on a scene-library render interface.
    void renderPassWith(PRenderInterface* renderInterface);

    // A seating whose model is still loading: attendance is stored, not applied.
    void beginSeating();
    // Its model has loaded: the sections in walk order become the crowd's,
    // the stored attendance applies and the visibility work is made.
    void installSeating(std::vector<std::unique_ptr<CCrowdSection>> sections);
    bool hasSeating() const { return m_seating; }
    bool isSeatingLoaded() const { return m_loaded; }
    // The notifier the seating and source models report their loading through.
    paAssetNotifier* notifier() const { return m_notifier; }

    // The percentage as last set (not clamped); 0 without a seating.
    int32_t attendance() const { return m_seating ? m_attendance : 0; }
    // Applies the attendance rule; dropped without a seating.
    void setAttendance(int32_t percentage);
    int32_t headCount() const { return m_seating ? m_headCount : 0; }

    int32_t sectionCount() const { return int32_t(m_sections.size()); }
    CCrowdSection& section(int32_t index) { return *m_sections[size_t(index)]; }
    paCrowdVisibility* visibility() { return m_visibility.get(); }
    // Every how many seats of all sections a flag stands (0: no seats).
    int32_t flagStep() const;

    bool boxFilter = true;
    bool debugColours = false;
    bool canRender = false;
    void setCamera(const CCamera* camera) { m_camera = camera; }
    // Each occupancy rewrite seeds its generator from this (the clock by default).
    void setSeedSource(SeedSource source) { m_seedSource = source; }

    void kickVisibility() override;
    void renderPass(CRenderInterface* renderInterface) override;
    // Lets go of the seating, its sections and their visibility work; the
    // frame operations do nothing afterwards.
    void dispose();

private:
    static void seatingLoaded(CIAsset* asset, void* crowdId);
    static void flagsLoaded(void* crowdId);
    static void impostorModelLoaded(CIAsset* asset, void* crowdId);
    // The live crowd a notifier callback was left for, or null: callbacks
    // carry the crowd's serial, never its address.
    static CCrowd* liveCrowd(void* crowdId);
    void onSeatingLoaded();
    void placeFlags();
    void releaseAssets();

    // Whether the sections' model and database are still there (a forced
    // unload of every asset may take them before the crowd's dispose).
    bool sectionsUsable() const;

    uint64_t m_serial;
    // One reference each on the assets below, given back by dispose.
    paLuaWatched<CModel> m_seatingModel;
    paLuaWatched<CDatabase> m_seatingDatabase;
    paLuaWatched<CDatabase> m_animComponents;
    paLuaWatched<paSceneAsset> m_scene;
    paLuaWatched<CMaterialGroups> m_materialGroups;
    paLuaRef m_callback;
    lua_State* m_callbackState = nullptr; // lifetime: the Lua state's main thread, which outlives every crowd it holds
    paLuaWatched<CDatabase> m_flagsDatabase;
    paLuaWatched<CTexture2> m_flagColourMap;
    paLuaWatched<paAssetManager> m_flagManager;
    paLuaWatched<paSceneAsset> m_flagScene;
    std::string m_flagModelName;
    std::vector<std::unique_ptr<paLuaWatched<CModel>>> m_flags;
    // The props leave the group as they go: the group is declared first.
    std::unique_ptr<CAnimationNetworkInstanceGroup> m_animationGroup;
    std::vector<std::unique_ptr<CAnimatedProp>> m_props;
    std::unique_ptr<paCrowdImpostors> m_impostors;
    paAssetNotifier* m_notifier;
    CJobManager* m_jobs;
    const CCamera* m_camera = nullptr;
    std::vector<std::unique_ptr<CCrowdSection>> m_sections;
    std::unique_ptr<paCrowdVisibility> m_visibility;
    SeedSource m_seedSource;
    int32_t m_attendance = 100;
    int32_t m_headCount = kHeadCountWhileLoading;
    bool m_seating = false;
    bool m_loaded = false;
};

PA_LUA_CLASS(CCrowd, g_CCrowdClassInfo);
extern int32_t g_CCrowdRegistration;
void luaRegisterCCrowd(paLuaTableScope& scope);
