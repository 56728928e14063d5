/*
 * Runs a stadium crowd: it loads a seating model, turns it into sections of seats, fills them by
 * attendance, and places flags, animated props and impostors, with Lua bindings at the end.
 * Loading is asynchronous: loadSeatingModel() starts it, onSeatingLoaded() builds the sections,
 * and installSeating() applies the attendance and creates the visibility jobs over them. Those
 * jobs hold plain pointers to the sections, so m_visibility must be reset before m_sections
 * changes. Load callbacks carry a crowd's serial number instead of its address, so one that
 * arrives after the crowd is gone finds nothing. The Lua functions check script arguments before
 * calling the class, which itself checks little.
 */
#include "engine/sceneasset/crowd/CCrowd.h"

#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/crowd/paCrowdSeating.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"
#include "engine/sceneasset/crowd/paImpostorAtlas.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"

#include <cmath>
#include <map>

namespace {
// The default seed source: a new seed from the clock for each call.
int32_t clockSeed() { return Random::fromClock().state; }

// Crowds by serial, for the notifier's callbacks (main thread only).
std::map<uint64_t, CCrowd*>& liveCrowds()
{
    // A function-local static is built on first use, so the map exists for whichever crowd is
    // constructed first.
    static std::map<uint64_t, CCrowd*> crowds;
    return crowds;
}
// Incremented before use, so the first crowd gets 1 and no crowd has the id 0. A serial is not
// handed out again when its crowd goes.
uint64_t s_nextSerial = 0;

// Packs the number into the notifier's user pointer. The result is not an address and must not be
// dereferenced; liveCrowd() turns it back.
void* idOf(uint64_t serial) { return reinterpret_cast<void*>(uintptr_t(serial)); }

// Gives up the crowd's reference if the asset still exists, then forgets it. Clearing the holder
// prevents a second release when this is repeated.
template <class T>
void releaseWatched(paLuaWatched<T>& held)
{
    if (T* asset = held.get())
        asset->release();
    held.reset(nullptr);
}
} // namespace

// Registering in liveCrowds() is what lets load callbacks find this crowd; the destructor removes
// the entry.
CCrowd::CCrowd(paAssetNotifier* notifier, CJobManager* jobs)
    : m_serial(++s_nextSerial), m_animationGroup(std::make_unique<CAnimationNetworkInstanceGroup>(jobs)),
      m_impostors(std::make_unique<paCrowdImpostors>()), m_notifier(notifier), m_jobs(jobs),
      m_seedSource(&clockSeed)
{
    liveCrowds()[m_serial] = this;
}

CCrowd::~CCrowd()
{
    // Removed first, so that a callback looking up this serial from here on gets null and not a
    // half-destroyed crowd.
    liveCrowds().erase(m_serial);
    // The jobs read the sections: they finish before the sections go.
    m_visibility.reset();
    // The reference belongs to a Lua state, which has to be the current one while it is released.
    if (m_callbackState) {
        const paLuaCurrentState current(m_callbackState);
        m_callback.release();
    }
}

// Callbacks must go through this lookup and accept null, since a load can outlast the crowd that
// asked for it.
CCrowd* CCrowd::liveCrowd(void* crowdId)
{
    const auto found = liveCrowds().find(uint64_t(reinterpret_cast<uintptr_t>(crowdId)));
    return found == liveCrowds().end() ? nullptr : found->second;
}

// Returns before the model has loaded; the seats appear in onSeatingLoaded(). The result is null
// when the name does not give a model. Without a notifier nothing is registered here to report the
// end of the load.
CModel* CCrowd::loadSeatingModel(paAssetManager* manager, CGameScene* scene, CMaterialGroups* materialGroups,
                                 const char* name, lua_State* L, int callbackIndex)
{
    // Scripts call this once per crowd; a second call lets the first seating
    // go, its sections and their jobs before the model they read.
    m_visibility.reset();
    m_sections.clear();
    releaseAssets();
    m_animComponents.reset(createEmptyDatabase(manager, "CrowdAnimComponents"));
    m_seatingDatabase.reset(getDatabase(manager, name, CDatabase::kLoadAsync | CDatabase::kLoadTexturePack));
    paSceneAsset* asset = scene->getSceneAsset();
    // The scene and the material groups are only watched: releaseAssets() gives back no reference
    // for them.
    m_scene.reset(asset);
    m_materialGroups.reset(materialGroups);
    CModel* model = findOrInstanceModel(manager, name, asset, nullptr);
    m_seatingModel.reset(model);
    // A callback from an earlier call is dropped in the state it was made in, before
    // m_callbackState is replaced.
    if (m_callbackState) {
        const paLuaCurrentState current(m_callbackState);
        m_callback.release();
    }
    m_callbackState = nullptr;
    if (L && callbackIndex) {
        // The main thread is stored rather than L, because L may be a coroutine that has ended by
        // the time the model is loaded.
        m_callbackState = luaServedMainThread();
        m_callback = paLuaRef(L, callbackIndex);
    }
    // Must precede addCallback(): if the notifier were to call back at once, a later
    // beginSeating() would clear the loaded state that the callback had just set.
    beginSeating();
    if (model && m_notifier)
        m_notifier->addCallback({"paAssetNotifier::AddMethodCallback", static_cast<CIAsset*>(model), &seatingLoaded,
                                 nullptr, idOf(m_serial)});
    return model;
}

void CCrowd::seatingLoaded(CIAsset* asset, void* crowdId)
{
    CCrowd* crowd = liveCrowd(crowdId);
    // Ignores the end of an earlier load whose model has since been replaced. Both sides are cast
    // to CIAsset, so the same base address is compared.
    if (crowd && static_cast<CIAsset*>(crowd->m_seatingModel.get()) == asset)
        crowd->onSeatingLoaded();
}

// The first section speaks for all of them. Sections without a node do not depend on a model and
// stay usable, and so does an empty list.
bool CCrowd::sectionsUsable() const
{
    // Sections of a seating model write into its blocks: not once it went.
    const bool fromModel = !m_sections.empty() && m_sections.front()->node;
    return !fromModel || (m_seatingModel.get() && m_seatingDatabase.get() && m_seatingModel->getRoot());
}

// A failed load also ends here: it installs an empty list, so the crowd counts as loaded with no
// seats and the script's callback still runs.
void CCrowd::onSeatingLoaded()
{
    CModel* model = m_seatingModel.get();
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    if (model && model->isReadyForUse())
        sections = buildSeatingSections(model->getRoot(), processRand15());
    else
        paLogLine("CCrowd: the seating model \"%s\" did not load; the crowd has no seats",
                  model ? model->getAssetName().c_str() : "");
    installSeating(std::move(sections));
    // The model is not null inside this loop, because sections exist only when it was ready.
    if (CMaterialGroups* groups = m_materialGroups.get())
        for (auto& s : m_sections)
            groups->addInstanceToGroupsOf(model, s->shaderInstance);
    // The callback runs once, with the crowd as its one argument, and is then released. pcall
    // keeps a script error from unwinding through the notifier, and lua_settop restores the stack
    // whether the call succeeded or not.
    if (m_callbackState && m_callback.isValid()) {
        lua_State* L = luaThreadToCallOn(m_callbackState);
        const paLuaCurrentState current(L);
        const int top = lua_gettop(L);
        m_callback.push(L);
        const int function = lua_gettop(L);
        luaPushObjectPointer(L, &g_CCrowdClassInfo, this);
        paLuaFunction(L, function).pcall(1, 0);
        lua_settop(L, top);
        m_callback.release();
    }
}

// Starts loading the flag model's database; placeFlags() does the rest when the notifier reports
// it. The colour map and database of an earlier call are released first, so the crowd holds one of
// each.
void CCrowd::generateFlags(paTextureManager* textures, paAssetManager* manager, paAssetNotifier* notifier,
                           CGameScene* scene, const char* modelName, const char* colourMapName)
{
    m_flagScene.reset(scene->getSceneAsset());
    m_flagManager.reset(manager);
    m_flagModelName = modelName;
    releaseWatched(m_flagColourMap);
    // Without a texture manager there is no colour map, and placeFlags() leaves the flags' own
    // textures in place.
    m_flagColourMap.reset(textures ? textures->load(colourMapName) : nullptr);
    releaseWatched(m_flagsDatabase);
    CDatabase* database =
        getDatabase(manager, modelName, CDatabase::kLoadAsync | CDatabase::kLoadTexturePack | CDatabase::kLoadBind);
    m_flagsDatabase.reset(database);
    if (database && notifier) {
        CIAsset* wait = static_cast<CIAsset*>(database);
        notifier->addJoinCallback(&wait, 1, &flagsLoaded, idOf(m_serial));
    }
}

void CCrowd::flagsLoaded(void* crowdId)
{
    if (CCrowd* crowd = liveCrowd(crowdId))
        crowd->placeFlags();
}

// Needs the seating to be installed already: without sections the loops place nothing, and nothing
// here tries again later.
void CCrowd::placeFlags()
{
    CDatabase* database = m_flagsDatabase.get();
    PDatabase* flags = database ? database->getDatabase() : nullptr;
    paSceneAsset* scene = m_flagScene.get();
    paAssetManager* manager = m_flagManager.get();
    // Each of these can go while the database loads, in which case no flags are placed.
    if (!flags || !scene || !manager)
        return;
    // Every shader instance in the flag database is offered the colour map before the first flag
    // is instanced.
    if (CTexture2* colourMap = m_flagColourMap.get()) {
        PDatabase::ObjectIterator it;
        for (PObject* o = it.begin(flags, &PTypes::SHADERINSTANCE); o; o = it.next())
            static_cast<PShaderInstance*>(o)->setParameterByName("col_map", colourMap, nullptr, 0, 0);
    }
    const int32_t step = flagStep();
    if (step <= 0)
        return;
    for (const auto& section : m_sections) {
        // Counting starts again at seat 0 in each section, so a section with any seats gets at
        // least one flag. With 10 seats and a step of 4, seats 0, 4 and 8 have one.
        for (int32_t j = 0; j < section->seatCount; j += step) {
            CModel* model = instanceModel(manager, m_flagModelName.c_str(), scene, true, nullptr);
            m_flags.push_back(std::make_unique<paLuaWatched<CModel>>(model));
            const paSeatPoint& p = section->positions[size_t(j)];
            // The ground's centre is the origin, so the direction towards it is the negated
            // position divided by its length. The length test avoids dividing by zero.
            const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            // Towards the ground's centre; a seat at the centre itself faces along x.
            const float nx = length > 0.0f ? -p.x / length : 1.0f;
            const float ny = length > 0.0f ? -p.y / length : 0.0f;
            const float nz = length > 0.0f ? -p.z / length : 0.0f;
            // Rows are the side, up and facing axes, then the position: one unit towards the
            // centre and 1.2 up. A seat at (3, 0, 4) has length 5 and faces (-0.6, 0, -0.8), so
            // its flag stands at (2.4, 1.2, 3.2).
            const float m[16] = {-nz, 0, nx, 0, 0, 1, 0, 0, nx, ny, nz, 0, p.x + nx, p.y + ny + 1.2f, p.z + nz, 1};
            model->setMatrix(m);
        }
    }
}

// The crowd owns the prop, and the caller gets a plain pointer that is valid until dispose() or
// the destructor. It is held through a unique_ptr, so the address stays the same when m_props
// grows. Returns null without a model or when the prop cannot be initialised.
CAnimatedProp* CCrowd::bindAnimationProvider(CModel* model, CAnimationProvider* provider)
{
    auto prop = std::make_unique<CAnimatedProp>();
    if (!model || !prop->initialise(provider, CNode::of(model->getRoot()), nullptr))
        return nullptr;
    // A prop without a network instance is still kept and returned, but kick() has nothing to run
    // for it.
    if (CAnimationNetworkInstance* instance = prop->getInstance().getNetworkInstance())
        m_animationGroup->addInstance(instance);
    m_props.push_back(std::move(prop));
    return m_props.back().get();
}

void CCrowd::kick()
{
    // Without a job manager there is nothing to run the props' jobs on.
    if (m_animationGroup->getJobManager())
        m_animationGroup->kickInstanceProcessing();
}

void CCrowd::sync()
{
    m_animationGroup->syncInstanceProcessing();
}

void CCrowd::releaseAssets()
{
    // The flags go before the flag database, and the seating database and model after both.
    // Watched assets that are already gone are skipped, so this can be repeated.
    for (auto& flag : m_flags)
        releaseWatched(*flag);
    m_flags.clear();
    releaseWatched(m_flagsDatabase);
    releaseWatched(m_flagColourMap);
    releaseWatched(m_seatingDatabase);
    releaseWatched(m_seatingModel);
    releaseWatched(m_animComponents);
}

// Marks the time between request and load: setAttendance() already stores its value, but no seats
// exist yet and headCount() gives a placeholder.
void CCrowd::beginSeating()
{
    m_seating = true;
    m_loaded = false;
    m_headCount = kHeadCountWhileLoading;
}

void CCrowd::installSeating(std::vector<std::unique_ptr<CCrowdSection>> sections)
{
    // The old visibility object points into the sections that the next line destroys, so it has to
    // go first.
    m_visibility.reset();
    m_sections = std::move(sections);
    m_seating = true;
    m_loaded = true;
    // Applies the value that was set while the model loaded. Both flags above must be true by now,
    // or setAttendance() would return early.
    setAttendance(m_attendance);
    if (m_jobs) {
        // Plain pointers are enough: the sections are held by unique_ptr and keep their addresses,
        // as long as m_visibility is reset before m_sections changes.
        std::vector<CCrowdSection*> view;
        for (auto& s : m_sections)
            view.push_back(s.get());
        m_visibility = std::make_unique<paCrowdVisibility>(m_jobs, std::move(view));
    }
}

// Has three cases: ignored before any seating was requested or after dispose(), only stored while
// the model loads, and applied at once when the sections exist.
void CCrowd::setAttendance(int32_t percentage)
{
    if (!m_seating)
        return;
    m_attendance = percentage;
    if (!m_loaded)
        return;
    std::vector<CCrowdSection*> view;
    for (auto& s : m_sections)
        view.push_back(s.get());
    m_headCount = applyAttendance(view, percentage);
}

int32_t CCrowd::flagStep() const
{
    int32_t total = 0;
    for (const auto& s : m_sections)
        total += s->seatCount;
    // The :: is needed because the member of the same name hides the free function that takes the
    // total.
    return ::flagStep(total);
}

// Does nothing until both a camera and installed sections with a job manager exist.
void CCrowd::kickVisibility()
{
    if (m_visibility && m_camera)
        m_visibility->kick(makeVisibilityCamera(*m_camera), 1);
}

bool CCrowd::initAtlasRenderer(CDatabase* shaders, PRenderInterface* renderInterface)
{
    return m_impostors->initAtlasRenderer(shaders, renderInterface);
}

// The scene and seating model are read through their holders, so either can have gone; a null
// manager or an empty file name is then passed on.
void CCrowd::createImpostorGroups(int32_t count)
{
    paSceneAsset* scene = m_scene.get();
    CModel* seating = m_seatingModel.get();
    m_impostors->createImpostorGroups(count, scene ? scene->getManager() : nullptr,
                                      seating ? seating->getFileName().c_str() : "", m_notifier, m_jobs);
}

CModel* CCrowd::loadImpostorModel(int32_t group, const char* name, bool seat)
{
    return m_impostors->loadModel(group, name, seat, m_notifier, idOf(m_serial), &impostorModelLoaded);
}

void CCrowd::impostorModelLoaded(CIAsset* asset, void* crowdId)
{
    // The cast relies on this callback being registered only by loadImpostorModel(), whose assets
    // are models.
    if (CCrowd* crowd = liveCrowd(crowdId))
        crowd->m_impostors->onModelLoaded(static_cast<CModel*>(asset));
}

void CCrowd::setSectionImpostorGroup(int32_t section, int32_t group, const vec2& a, const vec2& b)
{
    // Zero or less means the first section, so -3 binds section 0. There is no upper check here:
    // the index must be below the section count, which luaSetSectionImpostorGroup() checks for
    // scripts.
    const int32_t s = section <= 0 ? 0 : section;
    m_impostors->bindSection(s, *m_sections[size_t(s)], group, a, b);
}

void CCrowd::renderPass(CRenderInterface* renderInterface)
{
    renderPassWith(renderInterface ? renderInterface->getBackEnd() : nullptr);
}

// A null back end skips only the impostors; sections marked dirty still get their texture
// coordinates refreshed. Both parts wait for sectionsUsable(), because the sections may write into
// the seating model's data.
void CCrowd::renderPassWith(PRenderInterface* renderInterface)
{
    if (renderInterface && sectionsUsable()) {
        // The frame borrows the camera, the visibility object and the sections for this one
        // update. canRender is handed over and not tested here, so update() is called while it is
        // false too.
        paCrowdImpostors::Frame frame{renderInterface, m_camera, m_visibility.get(), {}, canRender, boxFilter,
                                      debugColours};
        for (auto& s : m_sections)
            frame.sections.push_back(s.get());
        m_impostors->update(frame);
    }
    if (!m_loaded || !sectionsUsable())
        return;
    for (auto& s : m_sections) {
        if (!s->dirty)
            continue;
        // Each dirty section gets a generator with its own fresh seed from m_seedSource.
        Random random(m_seedSource());
        refreshSeatTexcoords(*s, random);
    }
}

// Lets go of everything the crowd loaded while the object itself lives on. It stays in
// liveCrowds(), but a late seating or flag callback finds no model or database and does nothing. A
// new loadSeatingModel() can follow.
void CCrowd::dispose()
{
    canRender = false;
    // The jobs read the sections: they finish before the sections go.
    m_visibility.reset();
    m_sections.clear();
    releaseAssets();
    m_impostors->dispose();
    // Scripts may hold the props; their values end with them.
    if (m_animationGroup->isKicked())
        m_animationGroup->syncInstanceProcessing();
    // Must come before m_props.clear(): afterwards the pointers that identify the scripts' values
    // would be gone.
    for (auto& prop : m_props)
        luaForgetObjectPointer(&g_CAnimatedPropClassInfo, prop.get());
    m_props.clear();
    // With both false, setAttendance() is ignored until seating is requested again.
    m_seating = false;
    m_loaded = false;
}

// ---- Lua --------------------------------------------------------------------------

namespace {
int32_t luaGetAttendance(const CCrowd& c) { return c.attendance(); }
void luaSetAttendance(CCrowd& c, int32_t percentage) { c.setAttendance(percentage); }
int32_t luaHeadCount(const CCrowd& c) { return c.headCount(); }
bool luaGetBoxFilter(const CCrowd& c) { return c.boxFilter; }
void luaSetBoxFilter(CCrowd& c, bool on) { c.boxFilter = on; }
bool luaGetDebugColours(const CCrowd& c) { return c.debugColours; }
void luaSetDebugColours(CCrowd& c, bool on) { c.debugColours = on; }
void luaSetCanRender(CCrowd& c, bool on) { c.canRender = on; }
void luaSetCamera(CCrowd& c, lua_State* L, CCamera* camera)
{
    c.setCamera(camera);
    luaKeepWith(L, 1, 1, 2); // the camera's value lives in its userdata: kept while the crowd reads it
}
void luaDispose(CCrowd& c) { c.dispose(); }

// Places assets: a scene that went or a manager that is locked down would
// stop the program, so scripts are told instead.
CGameScene* liveSceneFor(lua_State* L, const char* method, CGameScene* scene, paAssetManager* manager,
                         const char* name)
{
    // luaL_error does not return, so the code after a check in these functions can rely on what it
    // tested.
    if (!scene->getSceneAsset() || scene->isUnloaded())
        luaL_error(L, "CCrowd.%s: the game scene \"%s\" was unloaded", method, scene->getName());
    if (manager->isLockedDown())
        luaL_error(L, "CCrowd.%s: asset manager \"%s\" is locked down; \"%s\" is not placed", method,
                   manager->getManagerName().c_str(), name);
    return scene;
}

CModel* luaLoadSeatingModel(CCrowd& c, lua_State* L, paAssetManager* manager, CGameScene* scene,
                            CMaterialGroups* groups, const char* name, paLuaFunction callback)
{
    // Checked before the load, because loadSeatingModel() lets the present seating go as its first
    // step.
    liveSceneFor(L, "loadSeatingModel", scene, manager, name);
    CModel* model = c.loadSeatingModel(manager, scene, groups, name, L, callback.index());
    if (!model)
        luaL_error(L, "CCrowd.loadSeatingModel: \"%s#Model\" names an asset that is not a model", name);
    // The script's own reference beside the crowd's, as CAssetManager.loadModel gives one.
    model->addReference();
    model->addScriptReference();
    return model;
}

CAnimatedProp* luaBindAnimationProvider(CCrowd& c, lua_State* L, CModel* model, CAnimationProvider* provider)
{
    // Models load asynchronously, so one handed over too early has no root yet; the message hints
    // at that.
    if (!model->getRoot())
        luaL_error(L, "CCrowd.bindAnimationProvider: the model \"%s\" has no root node (has it loaded?)",
                   model->getName());
    // Binding adds an instance to the animation group, which must not change while its jobs run.
    if (c.animationGroup()->isKicked())
        luaL_error(L, "CCrowd.bindAnimationProvider: the crowd's props are running; sync first");
    CAnimatedProp* prop = c.bindAnimationProvider(model, provider);
    if (!prop)
        luaL_error(L, "CCrowd.bindAnimationProvider: the prop could not be made for \"%s\"", model->getName());
    return prop;
}

// One kick of any group waits for its sync: a second is the script's error.
void luaKick(CCrowd& c, lua_State* L)
{
    // The test is static and covers every group, so another crowd's unsynced kick stops this one
    // as well.
    if (CAnimationNetworkInstanceGroup::isKickOutstanding())
        luaL_error(L, "CCrowd.kick: an animation kick is outstanding; sync it first");
    // CCrowd::kick() would return silently in this case; the script gets an error instead.
    if (!c.animationGroup()->getJobManager())
        luaL_error(L, "CCrowd.kick: the crowd has no job manager");
    c.kick();
}
void luaSync(CCrowd& c) { c.sync(); }

// Indices and counts come from scripts: a bad one is the script's error.
void checkGroup(CCrowd& c, lua_State* L, const char* method, int32_t group)
{
    // Valid groups run from 0 to groupCount() - 1; with a count of 0 every index is refused.
    if (group < 0 || group >= c.impostors().groupCount())
        luaL_error(L, "CCrowd.%s: impostor group %d does not exist (the crowd has %d)", method, int(group),
                   int(c.impostors().groupCount()));
}

void luaInitAtlasRenderer(CCrowd& c, lua_State* L, CDatabase* shaders, CRenderInterface* renderInterface)
{
    if (!renderInterface->getBackEnd())
        luaL_error(L, "CCrowd.initAtlasRenderer: the render interface has no back end");
    c.initAtlasRenderer(shaders, renderInterface->getBackEnd());
}

void luaCreateImpostorGroups(CCrowd& c, lua_State* L, int32_t count)
{
    // The groups are made once per crowd, so a second request is refused before anything else is
    // looked at.
    if (c.impostors().hasGroups())
        luaL_error(L, "CCrowd.createImpostorGroups: the crowd's impostor groups exist already");
    if (count <= 0 || count > 64)
        luaL_error(L, "CCrowd.createImpostorGroups: %d groups; 1 to 64 are made", int(count));
    // Also fails when the seating model was loaded but has since gone, as the crowd only watches
    // it.
    if (!c.seatingModel())
        luaL_error(L, "CCrowd.createImpostorGroups: load the seating model first (its scene holds the groups)");
    c.createImpostorGroups(count);
}

CModel* loadSourceModel(CCrowd& c, lua_State* L, const char* method, int32_t group, const char* name, bool seat)
{
    checkGroup(c, L, method, group);
    CModel* model = c.loadImpostorModel(group, name, seat);
    if (!model)
        luaL_error(L, "CCrowd.%s: impostor group %d has no scene", method, int(group));
    // The script's own reference beside the crowd's.
    model->addReference();
    model->addScriptReference();
    return model;
}

// The position is accepted and not used.
CModel* luaLoadImpostorModel(CCrowd& c, lua_State* L, int32_t group, const char* name, vec3)
{
    return loadSourceModel(c, L, "loadImpostorModel", group, name, false);
}

CModel* luaLoadSeatModel(CCrowd& c, lua_State* L, int32_t group, const char* name)
{
    return loadSourceModel(c, L, "loadSeatModel", group, name, true);
}

// The render-target pool is accepted and not used.
int32_t luaCreateAtlasTarget(CCrowd& c, lua_State* L, const char* name, paTextureManager* textures,
                             paLuaOptional<CRendertargetPool*>, int32_t width, int32_t height, float figureHeight,
                             bool faceView)
{
    // Both limits are included: 8 and kMaxScriptSide are accepted, 7 is not.
    if (width < 8 || height < 8 || width > paTextureManager::kMaxScriptSide || height > paTextureManager::kMaxScriptSide)
        luaL_error(L, "CCrowd.createAtlasTarget: an atlas of %d x %d; each side is 8 to %d", int(width), int(height),
                   int(paTextureManager::kMaxScriptSide));
    return c.impostors().createAtlasTarget(name, textures, width, height, figureHeight, faceView);
}

void luaSetImpostorGroupAtlas(CCrowd& c, lua_State* L, paTextureManager* textures, int32_t group, int32_t target)
{
    checkGroup(c, L, "setImpostorGroupAtlas", group);
    if (target < 0 || target >= c.impostors().targetCount())
        luaL_error(L, "CCrowd.setImpostorGroupAtlas: atlas target %d does not exist (the crowd has %d)", int(target),
                   int(c.impostors().targetCount()));
    // Load order matters to scripts: the group's impostor models have to be there before an atlas
    // is assigned to it.
    if (c.impostors().group(group).impostors.empty())
        luaL_error(L, "CCrowd.setImpostorGroupAtlas: impostor group %d has no impostor models; load them first",
                   int(group));
    c.impostors().setGroupAtlas(textures, group, target);
}

void luaSetSectionImpostorGroup(CCrowd& c, lua_State* L, int32_t section, int32_t group, vec2 a, vec2 b)
{
    checkGroup(c, L, "setSectionImpostorGroup", group);
    // The separate test for zero sections is needed because negative indices mean section 0: with
    // no sections, -1 >= 0 is false and would pass the first test. Negative indices are otherwise
    // accepted.
    if (section >= c.sectionCount() || c.sectionCount() == 0)
        luaL_error(L, "CCrowd.setSectionImpostorGroup: section %d does not exist (the crowd has %d)", int(section),
                   int(c.sectionCount()));
    c.setSectionImpostorGroup(section, group, a, b);
}

void luaDebugRender(CCrowd& c, CRenderInterface* renderInterface)
{
    c.impostors().debugRender(renderInterface->getBackEnd());
}

void luaGenerateFlags(CCrowd& c, lua_State* L, paTextureManager* textures, paAssetManager* manager,
                      paAssetNotifier* notifier, CGameScene* scene, const char* modelName, const char* colourMapName)
{
    // Stops before generateFlags() replaces the flag assets of an earlier call.
    liveSceneFor(L, "generateFlags", scene, manager, modelName);
    c.generateFlags(textures, manager, notifier, scene, modelName, colourMapName);
}

void luaIterateSections(CCrowd& c, lua_State* L, paLuaFunction function)
{
    // The script function gets six values: the index from 0, as setSectionImpostorGroup expects
    // it, then name, seat count, both bounds and mean facing. The number given to call() must
    // match the pushes.
    for (int32_t i = 0; i < c.sectionCount(); ++i) {
        const CCrowdSection& s = c.section(i);
        function.push();
        lua_pushinteger(L, i);
        lua_pushstring(L, s.name.c_str());
        lua_pushinteger(L, s.seatCount);
        luaPushValue(L, s.boundsMin);
        luaPushValue(L, s.boundsMax);
        luaPushValue(L, s.meanFacing);
        function.call(6, 0);
    }
}
} // namespace

// Identifies the class to Lua; onSeatingLoaded() also uses it to pass the crowd to the script's
// callback.
paLuaClassInfo g_CCrowdClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCrowd, g_CCrowdRegistration);

void luaRegisterCCrowd(paLuaTableScope& scope)
{
    // Registers the classes that the crowd's constructor and methods take or return before the
    // crowd itself. A method with a new class in its signature needs that class added here.
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    luaRunClassRegistration(scope, g_CCameraRegistration);
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    luaRunClassRegistration(scope, g_CGameSceneRegistration);
    luaRunClassRegistration(scope, g_CMaterialGroupsRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaRunClassRegistration(scope, g_CTextureManagerRegistration);
    luaRunClassRegistration(scope, g_CAnimatedPropRegistration);
    luaRunClassRegistration(scope, g_CAnimationProviderRegistration);
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CRendertargetPoolRegistration);
    // The names below are what scripts use, so changing one breaks them. headCount has no setter
    // and is read-only; it follows from the attendance.
    luaBeginClass<CCrowd>(scope, "CCrowd")
        .ownedConstructor<paAssetNotifier*, CJobManager*>()
        .property("AttendancePercentage", &luaGetAttendance, &luaSetAttendance)
        .property("headCount", &luaHeadCount)
        .property("BoxFilter", &luaGetBoxFilter, &luaSetBoxFilter)
        .property("debugColours", &luaGetDebugColours, &luaSetDebugColours)
        .method("setCanRender", &luaSetCanRender)
        .method("setCamera", &luaSetCamera)
        .method("iterateSections", &luaIterateSections)
        .method("loadSeatingModel", &luaLoadSeatingModel)
        .method("generateFlags", &luaGenerateFlags)
        .method("bindAnimationProvider", &luaBindAnimationProvider)
        .method("initAtlasRenderer", &luaInitAtlasRenderer)
        .method("createImpostorGroups", &luaCreateImpostorGroups)
        .method("loadImpostorModel", &luaLoadImpostorModel)
        .method("loadSeatModel", &luaLoadSeatModel)
        .method("createAtlasTarget", &luaCreateAtlasTarget)
        .method("setImpostorGroupAtlas", &luaSetImpostorGroupAtlas)
        .method("setSectionImpostorGroup", &luaSetSectionImpostorGroup)
        .method("debugRender", &luaDebugRender)
        .method("kick", &luaKick)
        .method("sync", &luaSync)
        .method("dispose", &luaDispose);
}
