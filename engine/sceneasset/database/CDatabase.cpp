/*
 * Carries one scene database through loading, binding and unloading, and keeps it by handle.
 * startLoad either loads the database at once or, when asynchronous, shares an existing one or
 * just checks for the file, leaving the parse to finalize. bind then makes platform copies in
 * three stages, stopping when its time budget runs out and resuming from the saved stage and
 * cursor. Each hold on a database is matched by unload, where the last holder destroys it.
 */
#include "engine/sceneasset/database/CDatabase.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderInterfaceBound.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/database/detail/paBindRenderInstance.h"
#include "engine/sceneasset/database/paDatabaseNames.h"
#include "engine/sceneasset/database/paSceneDatabase.h"

namespace {

double systemSeconds()
{
    return Time::toSeconds(currentTimeMicroseconds());
}

// One clock serves all database assets, so replacing it affects each bind that follows.
double (*s_bindClock)() = systemSeconds;

bool prepareShaderGroup(PObject* object, void* user)
{
    // The walk is not limited to one type, so the cast to a shader group has to wait for this
    // check.
    if (object->isKindOf(&PTypes::SHADERGROUP)) {
        auto* renderInterface = static_cast<PRenderInterface*>(user);
        if (PShader* shader = renderInterface->getPlatformShader(static_cast<PShaderGroup*>(object)))
            shader->prepareForInterface(renderInterface);
    }
    return true;
}

// Objects that keep a local copy get their platform copy now; the others
// get theirs on first use.
void bindBoundObject(PRenderInterface* renderInterface, PObject* object)
{
    // The cast relies on bindNext being given RENDERINTERFACEBOUND as the type to iterate over.
    auto* bound = static_cast<PRenderInterfaceBound*>(object);
    if (bound->hasFlag(PRenderInterfaceBound::kLocalData))
        renderInterface->getBoundData(bound, nullptr);
}

} // namespace

CDatabase::CDatabase(uint32_t loadFlags) : m_loadFlags(loadFlags) {}

CDatabase::~CDatabase()
{
    luaForgetAssetPointer(&g_CDatabaseClassInfo, this);
    // unload clears this pointer, so a pack it has already unloaded is not unloaded again here.
    // The hold on the database is given back in unload, not in the destructor.
    if (m_texturePack)
        m_texturePack->unload();
}

void CDatabase::setBindClock(double (*now)())
{
    s_bindClock = now ? now : systemSeconds;
}

void CDatabase::setSourceFile(const char* fileName)
{
    // This has to be set before startLoad, which takes the file, database and pack names from it.
    m_sourceFile = paString::fromCString(fileName);
}

void CDatabase::adoptDatabase(uint32_t handle)
{
    holdDatabase(handle);
}

const char* CDatabase::sourceName() const
{
    // An empty source name counts as unset, here and in alias, so the two agree on whether the
    // asset has a separate source file.
    return m_sourceFile.isNull() || m_sourceFile.length() == 0 ? getFileName().c_str() : m_sourceFile.c_str();
}

const char* CDatabase::alias() const
{
    return m_sourceFile.isNull() || m_sourceFile.length() == 0 ? nullptr : getFileName().c_str();
}

void CDatabase::holdDatabase(uint32_t handle)
{
    // A hold taken earlier is not given back here, so this must be called while the asset holds no
    // database. The holder count rises only when the handle still finds one.
    m_database = handle;
    if (PDatabase* database = PDatabase::find(handle))
        database->addAssetHolders(1);
}

int32_t CDatabase::startLoad()
{
    const char* source = sourceName();
    if (m_loadFlags & kLoadAsync) {
        paFixedString260 name;
        makeDatabaseName(name, source);
        // A database already present under this name is shared by adding a hold, and the file is
        // not looked for. finalize then finds the handle set and skips the parse.
        if (PDatabase* existing = PDatabase::findByName(name.c_str())) {
            holdDatabase(existing->getHandle());
        } else {
            // No file cache reads ahead here: the preload is the check that
            // the file is there, and the parse in finalize reads it.
            paFixedString260 preload;
            makeModelFileName(preload, source);
            m_preloaded = fileAccess().exists(preload.c_str());
        }
    } else {
        uint32_t handle = 0;
        loadSceneDatabase(alias(), source, &handle);
        if (!handle)
            return kAssetStepFailed;
        holdDatabase(handle);
    }
    // The pack is requested only after the database step, so a failed immediate load returns
    // without starting one. Without a manager or a texture manager the load goes on without a
    // pack.
    if (m_loadFlags & kLoadTexturePack) {
        paTextureManager* textures = getManager() ? getManager()->getTextureManager() : nullptr;
        if (textures) {
            paFixedString260 pack;
            makeTexturePackName(pack, source);
            m_texturePack = textures->loadPack(pack.c_str());
        }
    }
    return 1;
}

int32_t CDatabase::finalize()
{
    // A failed pack has finished too: nothing more will come of it.
    if (m_texturePack && m_texturePack->getState() == CTexturePack::State::Loading)
        return kAssetStepNotYet;
    // A handle is already set after an immediate load or when a database was shared. Otherwise the
    // parse happens here, which means it also waits until the pack has left its loading state.
    if (!m_database) {
        if (!m_preloaded) {
            paFixedString260 preload;
            makeModelFileName(preload, sourceName());
            paLogLine("scene file \"%s\": %s", preload.c_str(), PResultText(kPFileNotFound));
            return kAssetStepFailed;
        }
        paFixedString260 parse;
        makeCompressedFileName(parse, sourceName());
        uint32_t handle = 0;
        loadSceneDatabase(alias(), parse.c_str(), &handle);
        m_preloaded = false;
        if (handle)
            holdDatabase(handle);
    }
    return m_database ? kAssetStepDone : kAssetStepFailed;
}

int32_t CDatabase::bindShaderGroups(PRenderInterface* renderInterface)
{
    // This stage walks all objects in a single call, so the time budget cannot interrupt it.
    forEachObject(getDatabase(), prepareShaderGroup, renderInterface);
    return kAssetStepDone;
}

int32_t CDatabase::bindNext(Cursor& cursor, const PElementType* type, PRenderInterface* renderInterface,
                            void (*handle)(PRenderInterface*, PObject*))
{
    // One call handles at most one object and then looks ahead, so three objects answer not yet,
    // not yet, done, and none answers done at once. The object in cursor.next is used by the
    // following call and must still exist then.
    if (!cursor.open) {
        cursor.next = cursor.objects.begin(getDatabase(), type);
        cursor.open = true;
    }
    if (cursor.next) {
        handle(renderInterface, cursor.next);
        cursor.next = cursor.objects.next();
    }
    if (cursor.next)
        return kAssetStepNotYet;
    cursor.open = false;
    return kAssetStepDone;
}

int32_t CDatabase::bind(const paBindBudget& budget, PRenderInterface* renderInterface)
{
    if (!getDatabase())
        return kAssetStepFailed;
    if (!(m_loadFlags & kLoadBind))
        return kAssetStepDone;
    // Nothing to bind for: the database is loaded, and no interface means
    // no platform copies to make.
    if (!renderInterface)
        return kAssetStepDone;
    // What the pass spent before this call, then this call's own time on
    // the bind clock.
    const double spentBefore = systemSeconds() - budget.startTime;
    // Each clock is compared only with itself: the pass's start time with the system clock, this
    // call's entry with the replaceable one. With a budget of 5 ms and 2 ms already spent, no new
    // step begins after 3 ms here. A budget of 0 means no limit, and a step already begun runs to
    // its end.
    const double entry = s_bindClock();
    while (m_bindStage < kBindStages &&
           (budget.seconds == 0 || spentBefore + (s_bindClock() - entry) < budget.seconds)) {
        int32_t answer = kAssetStepDone;
        switch (m_bindStage) {
        // Shader groups come first because the next stage runs the passes of the shaders prepared
        // here.
        case 0:
            answer = bindShaderGroups(renderInterface);
            break;
        case 1:
            answer = bindNext(m_instanceCursor, &PTypes::RENDERINSTANCE, renderInterface, bindRenderInstance);
            break;
        default:
            answer = bindNext(m_boundCursor, &PTypes::RENDERINTERFACEBOUND, renderInterface, bindBoundObject);
            break;
        }
        if (answer == kAssetStepFailed)
            return kAssetStepFailed;
        // An answer of not yet keeps the stage, so the loop goes on to the next object of the same
        // type if time remains.
        if (answer == kAssetStepDone)
            ++m_bindStage;
    }
    return m_bindStage >= kBindStages ? kAssetStepDone : kAssetStepNotYet;
}

int32_t CDatabase::unload()
{
    if (m_texturePack) {
        m_texturePack->unload();
        m_texturePack = nullptr;
    }
    PDatabase* database = getDatabase();
    // The handle no longer finds a database, so there is no count to lower and forgetting the
    // handle is enough.
    if (!database) {
        m_database = 0;
        return 1;
    }
    // The call answers with the holders left: of two assets on one database, the first gets 1 and
    // only lets go, the second gets 0 and goes on to destroy it.
    if (database->addAssetHolders(-1) > 0) {
        m_database = 0;
        return 1;
    }
    const PResult result = PDatabase::destroy(m_database);
    // A database that is already gone counts as destroyed.
    if (result == kPOk || result == kPNotFound) {
        m_database = 0;
        return 1;
    }
    // Still linked into from another database: this asset keeps holding it.
    database->addAssetHolders(1);
    return kAssetStepFailed;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDatabaseClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDatabase, g_CDatabaseRegistration);

namespace {

// A script gives back only references scripts took: more would destroy a
// database a queue, a model or native code still holds.
void databaseUnload(CDatabase* asset, lua_State* L)
{
    // luaL_error does not return, so the lines below run only when a script reference exists.
    if (asset->getScriptReferences() <= 0)
        luaL_error(L, "unloadDatabase: no script holds a reference to \"%s\"", asset->getName());
    // The script count is lowered before release, after which the asset may no longer exist.
    asset->dropScriptReference();
    asset->release();
}

// Walks what a diagnostic would report on; it reports nothing.
void databaseDataBlockDiagnostic(CDatabase* asset)
{
    PDatabase* database = asset->getDatabase();
    if (!database)
        return;
    PDatabase::ObjectIterator blocks;
    for (PObject* object = blocks.begin(database, &PTypes::DATABLOCK); object; object = blocks.next()) {
    }
    PDatabase::ObjectIterator sources;
    for (PObject* object = sources.begin(database, &PTypes::RENDERINDEXSOURCE); object; object = sources.next()) {
    }
}

} // namespace

void luaRegisterCDatabase(paLuaTableScope& scope)
{
    // The base class is registered first because luaBeginClass names CAssetBase as the parent.
    luaRunClassRegistration(scope, g_CAssetBaseRegistration);
    luaBeginClass<CDatabase, CAssetBase>(scope, "CDatabase")
        .method("unloadDatabase", &databaseUnload)
        .method("dataBlockDiagnostic", &databaseDataBlockDiagnostic);
}
