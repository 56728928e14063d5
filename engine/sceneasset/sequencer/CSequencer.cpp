/*
 * Loads a sequencer file, maps the objects its channels animate, and offers both to Lua. startLoad
 * takes the blob; finalize, run again until the blob settles, copies it, parses the copy and
 * builds the object map from the parsed channels. The parse and the map point into that copy, so
 * they are cleared before it is freed. The Lua functions at the end read clips from the parse and
 * fill script tables from the map. Live sequencers also form a linked list, through which a clip's
 * serial leads back to its sequencer.
 */
#include "engine/sceneasset/sequencer/CSequencer.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/core/base/paUniqueId.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/sequencer/CSequencerClip.h"
#include "engine/sceneasset/sequencer/CSequencerOutput.h"

#include <climits>
#include <cstring>

paLuaClassInfo g_CSequencerClassInfo;

namespace {

// Sequencers alive in the process, so a clip value can tell whether its
// sequencer is still there. Assets live and die on their manager's thread.
CSequencer* s_firstLiveSequencer = nullptr;

} // namespace

CSequencer::CSequencer() : m_serial(uint32_t(nextUniqueId()))
{
    // New sequencers go in at the head, so m_previousLive stays null for the head; the destructor
    // relies on that to know when to move s_firstLiveSequencer.
    m_nextLive = s_firstLiveSequencer;
    if (m_nextLive)
        m_nextLive->m_previousLive = this;
    s_firstLiveSequencer = this;
}

CSequencer::~CSequencer()
{
    luaForgetAssetPointer(&g_CSequencerClassInfo, this);
    // The objects and parameters hold pointers into m_image, so they go before it is freed below.
    clearObjectMap();
    m_objectIndex.freeStringKeys();
    m_channelsSeen.freeStringKeys();
    // Not the blob: a manager that destroys every asset at once may have
    // destroyed it already, and a load that finished gave it back.
    paFree(m_image);
    (m_previousLive ? m_previousLive->m_nextLive : s_firstLiveSequencer) = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

CSequencer* CSequencer::findLive(uint32_t serial)
{
    // Comparing serials instead of addresses keeps a stale clip from matching a new sequencer that
    // was allocated where the old one stood.
    for (CSequencer* at = s_firstLiveSequencer; at; at = at->m_nextLive)
        if (at->m_serial == serial)
            return at;
    return nullptr;
}

int32_t CSequencer::startLoad()
{
    m_blob = getManager()->getBlobAsset(getFileName().c_str());
    return m_blob ? kAssetStepDone : kAssetStepFailed;
}

int32_t CSequencer::finalize()
{
    // A failed blob gets past this test too; isReadyForUse below then turns it into a failed load.
    if (m_blob->getState() <= kAssetLoading)
        return kAssetStepNotYet;
    // The order matters: parse needs the image takeImage made, and buildObjectMap needs the parsed
    // clips. The first failure skips the rest.
    const bool parsed = m_blob->isReadyForUse() && takeImage() &&
                        m_file.parse(static_cast<const uint8_t*>(m_image), int64_t(m_blob->getSizeA())) &&
                        buildObjectMap();
    // Both outcomes give the blob back, and not before this point, since takeImage and parse still
    // ask it for its size.
    releaseBlob();
    if (!parsed) {
        // buildObjectMap can stop halfway, so a failure also throws away the partial map and the
        // parse.
        freeImage();
        return kAssetStepFailed;
    }
    return kAssetStepDone;
}

bool CSequencer::takeImage()
{
    const uint32_t size = m_blob->getSizeA();
    // The allocator takes a signed 32-bit size, so anything above INT32_MAX would turn negative in
    // the cast. An empty file fails here as well.
    if (size == 0 || size > uint32_t(INT32_MAX))
        return false;
    m_image = paHeapTryRealloc(paGetGlobalHeap(), nullptr, int32_t(size), 0, 16);
    if (!m_image)
        return false;
    std::memcpy(m_image, m_blob->getBufferA(), size);
    return true;
}

void CSequencer::freeImage()
{
    // The channel names in the parse and the map lie inside the image, so both are emptied before
    // the memory goes.
    m_file.clear();
    clearObjectMap();
    paFree(m_image);
    // The destructor frees m_image again after an unload, so it must not find the old pointer
    // here.
    m_image = nullptr;
}

void CSequencer::releaseBlob()
{
    // After a finished load finalize has already cleared m_blob, so unload gets here with nothing
    // to release.
    if (m_blob) {
        m_blob->release();
        m_blob = nullptr;
    }
}

int32_t CSequencer::unload()
{
    freeImage();
    releaseBlob();
    return 1;
}

// Gives each object a chain of parameters, linked by index because the channels of different
// objects may alternate. For the channels "cube.x", "lamp.on", "cube.y", the parameters get
// indices 0, 1, 2; cube has first 0 and last 2, with parameter 0 linking to 2, while lamp has 1 as
// both. Returns false when an insertion or a push fails, leaving a partial map for finalize to
// clear.
bool CSequencer::buildObjectMap()
{
    for (int32_t c = 0; c < m_file.getClipCount(); ++c) {
        const paSequencerClip& clip = m_file.getClip(c);
        for (uint32_t k = 0; k < clip.channelCount; ++k) {
            const char* channel = m_file.getChannel(clip, k).name;
            bool found = false;
            // Used as a set: a channel that appears in several clips adds its parameter once. The
            // slot's index is not used.
            const int32_t seen = m_channelsSeen.insertStringKey(paString::fromCString(channel), &found);
            if (seen < 0)
                return false;
            if (found)
                continue;
            const char* dot = std::strchr(channel, '.');
            // The first '.' splits the name, so "cube.pos.x" gives object "cube" with length 4 and
            // parameter "pos.x". Without a '.' the whole name is the object.
            const int32_t nameLength = int32_t(dot ? dot - channel : int32_t(std::strlen(channel)));
            const int32_t slot = m_objectIndex.insertStringKey(paString::fromChars(channel, nameLength), &found);
            if (slot < 0)
                return false;
            if (!found) {
                Object* object = m_objects.pushBack();
                if (!object)
                    return false;
                *object = Object{channel, nameLength, -1, -1};
                // The hash slot stores the position in m_objects, which later channels of the same
                // object use to find it.
                m_objectIndex.slotAt(slot).index = m_objects.getCount() - 1;
            }
            if (!dot)
                continue;
            Parameter* parameter = m_parameters.pushBack();
            if (!parameter)
                return false;
            *parameter = Parameter{channel, -1};
            const int32_t added = m_parameters.getCount() - 1;
            Object& object = m_objects[m_objectIndex.slotAt(slot).index];
            // A last parameter of -1 means the chain is empty, so this one becomes its head;
            // otherwise the old tail links to it.
            if (object.lastParameter < 0)
                object.firstParameter = added;
            else
                m_parameters[object.lastParameter].next = added;
            object.lastParameter = added;
        }
    }
    return true;
}

void CSequencer::clearObjectMap()
{
    m_objects.clear();
    m_parameters.clear();
    m_objectIndex.clearStringKeys();
    m_channelsSeen.clearStringKeys();
}

int32_t CSequencer::findObjectParameters(const char* name, int32_t length) const
{
    // Lengths are compared first because the stored name runs on into the rest of its channel, and
    // so that "cube" does not match "cube2".
    for (int32_t i = 0; i < m_objects.getCount(); ++i)
        if (m_objects[i].nameLength == length && stringsEqualNoCaseN(m_objects[i].name, name, size_t(length)))
            return i;
    return -1;
}

// The table index must not be relative to the stack top, because the callback pushes values before
// using it.
void CSequencer::collectShaderParameters(lua_State* L, int table, PNode* root) const
{
    // The callback has no captures and gets its context through the user pointer; walk lives on
    // this stack frame for the length of the traversal.
    struct Walk {
        const CSequencer* sequencer;
        lua_State* L;
        int table;
    } walk{this, L, table};
    forEachRenderInstance(root, [](PRenderInstance* instance, void* user) {
        const Walk& w = *static_cast<Walk*>(user);
        PShaderInstance* shader = instance->getShaderInstance();
        const char* id = shader ? shader->getId() : nullptr;
        const char* cut = id ? std::strstr(id, "-fx") : nullptr;
        if (!cut)
            return;
        // An id such as "cube-fx2" is cut after 4 characters and looked up as "cube".
        const int32_t found = w.sequencer->findObjectParameters(id, int32_t(cut - id));
        if (found < 0)
            return;
        lua_State* L = w.L;
        luaPushValue(L, shader);
        lua_rawget(L, w.table);
        // On a miss the nil is popped and a new list is stored under the shader. The pushed copy
        // goes into the table, so either way the list is left on top.
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            lua_newtable(L);
            luaPushValue(L, shader);
            lua_pushvalue(L, -2);
            lua_rawset(L, w.table);
        }
        const Object& object = w.sequencer->getObject(found);
        // Counting starts from the list's present length, so entries from an earlier instance with
        // the same shader, or from an earlier call, are kept.
        int32_t count = int32_t(lua_objlen(L, -1));
        for (int32_t p = object.firstParameter; p >= 0; p = w.sequencer->getParameter(p).next) {
            const Parameter& parameter = w.sequencer->getParameter(p);
            const char* name = w.sequencer->parameterName(object, parameter);
            if (shader->getValues().findIndexByName(name, 0) < 0)
                continue;
            lua_createtable(L, 2, 0);
            lua_pushstring(L, name);
            lua_rawseti(L, -2, 1);
            lua_pushstring(L, parameter.channel);
            lua_rawseti(L, -2, 2);
            lua_rawseti(L, -2, ++count);
        }
        // Pops the list, so the stack is level again for the next instance.
        lua_settop(L, -2);
    }, &walk);
}

CSequencer* loadSequencer(paAssetManager* manager, const char* name, const paAssetKind** heldBy)
{
    paFixedString260 key;
    key.assign(name);
    key.append("#SeqBin");
    const paAssetKind* held = nullptr;
    CSequencer* found = manager->findAssetOf<CSequencer>(key.c_str(), &held);
    if (heldBy)
        *heldBy = held;
    // A null result with a kind set means another asset has the key; going on would add a second
    // asset under it.
    if (found || held)
        return found;
    auto* sequencer = new CSequencer();
    manager->addAsset(key.c_str(), sequencer);
    return sequencer;
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterCSequencer, g_CSequencerRegistration);

namespace {

// A script gives back only references scripts took.
void sequencerUnload(CSequencer* sequencer, lua_State* L)
{
    // luaL_error does not return, so the lines below run with a positive script count.
    if (sequencer->getScriptReferences() <= 0)
        luaL_error(L, "unloadSequencer: no script holds a reference to \"%s\"", sequencer->getName());
    // The count drops first, as the sequencer is not touched after release.
    sequencer->dropScriptReference();
    sequencer->release();
}

int32_t clipCount(CSequencer* sequencer)
{
    return sequencer->getReadyClipCount();
}

paLuaOptional<int32_t> clipIndexByName(CSequencer* sequencer, const char* name)
{
    paLuaOptional<int32_t> index{};
    if (sequencer->isReadyForUse()) {
        const int32_t found = sequencer->getFile().findClip(name);
        // Scripts count clips from 1, so file index 0 becomes 1; clipNameByIndex subtracts it
        // again.
        if (found >= 0)
            index = paLuaOptional<int32_t>{found + 1, true};
    }
    return index;
}

const char* clipNameByIndex(CSequencer* sequencer, lua_State* L, paLuaInteger index)
{
    // The count is 0 until the sequencer is ready, so every index is refused before then.
    const int32_t count = sequencer->getReadyClipCount();
    if (index.value < 1 || index.value > count)
        luaL_error(L, "getClipNameByIndex: clip %d of \"%s\" is not from 1 to its %d clips", int(index.value),
                   sequencer->getName(), int(count));
    return sequencer->getFile().getClip(int32_t(index.value - 1)).name;
}

paLuaOptional<CSequencerClip> clipByName(CSequencer* sequencer, const char* name)
{
    // Unlike clipIndexByName, this waits for a load still under way.
    if (!sequencer->isFinishedLoading())
        sequencer->getManager()->waitForAsset(sequencer, nullptr, nullptr);
    paLuaOptional<CSequencerClip> clip{};
    const int32_t found = sequencer->isReadyForUse() ? sequencer->getFile().findClip(name) : -1;
    if (found >= 0)
        clip = paLuaOptional<CSequencerClip>{CSequencerClip{sequencer->getSerial(), found}, true};
    return clip;
}

CSequencerOutput* createOutput(CSequencer* sequencer, lua_State* L)
{
    if (!sequencer->isReadyForUse())
        luaL_error(L, "createOutput: the sequencer \"%s\" is not loaded", sequencer->getName());
    CSequencerOutput* output = CSequencerOutput::create(sequencer);
    if (!output)
        luaL_error(L, "createOutput: no memory for an output of \"%s\"", sequencer->getName());
    return output;
}

void destroyOutput(CSequencer*, CSequencerOutput* output)
{
    delete output;
}

// Hand-written fill: each object's value is a new table of its parameters.
void populateObjectTable(CSequencer* sequencer, lua_State* L, paLuaTable table)
{
    // Before a successful load the map is empty, so the table is left as it was.
    for (int32_t i = 0; i < sequencer->getObjectCount(); ++i) {
        const CSequencer::Object& object = sequencer->getObject(i);
        // The length is passed because the name is not terminated at its end: "cube.x" is pushed
        // as "cube".
        lua_pushlstring(L, object.name, size_t(object.nameLength));
        lua_newtable(L);
        int32_t count = 0;
        for (int32_t p = object.firstParameter; p >= 0; p = sequencer->getParameter(p).next) {
            lua_pushstring(L, sequencer->parameterName(object, sequencer->getParameter(p)));
            lua_rawseti(L, -2, ++count);
        }
        lua_rawset(L, table.index());
    }
}

void populateFromScene(CSequencer* sequencer, lua_State* L, CGameScene* scene, paLuaTable table)
{
    sequencer->collectShaderParameters(L, table.index(), scene->getLayerRoot(0));
}

void populateFromModel(CSequencer* sequencer, lua_State* L, CModel* model, paLuaTable table)
{
    sequencer->collectShaderParameters(L, table.index(), model->getRoot());
}

CSequencer* loadSequencerBinary(paAssetManager* manager, lua_State* L, const char* name)
{
    // Checked before the lookup, so a locked manager refuses even a sequencer it already holds.
    if (manager->isLockedDown())
        luaL_error(L, "loadSequencerBinary: asset manager \"%s\" is locked down; \"%s\" is not loaded",
                   manager->getManagerName().c_str(), name);
    const paAssetKind* heldBy = nullptr;
    CSequencer* sequencer = loadSequencer(manager, name, &heldBy);
    if (!sequencer)
        luaAssetKindError(L, "loadSequencerBinary", name, "#SeqBin", heldBy, CSequencer::kAssetKind);
    // Marks the reference from loadSequencer as a script's, which unloadSequencer later gives
    // back.
    sequencer->addScriptReference();
    return sequencer;
}

} // namespace

void luaRegisterCSequencer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAssetBaseRegistration);
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    luaRunClassRegistration(scope, g_CSequencerClipRegistration);
    luaRunClassRegistration(scope, g_CSequencerOutputRegistration);
    luaRunClassRegistration(scope, g_CGameSceneRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaBeginClass<CSequencer, CAssetBase>(scope, "CSequencer")
        .method("unloadSequencer", &sequencerUnload)
        .property("ClipCount", &clipCount)
        .method("getClipIndexByName", &clipIndexByName)
        .method("getClipNameByIndex", &clipNameByIndex)
        .method("getClipByName", &clipByName)
        .method("createOutput", &createOutput)
        .method("destroyOutput", &destroyOutput)
        .method("populateObjectTable", &populateObjectTable)
        .method("populateShaderParametersTableFromScene", &populateFromScene)
        .method("populateShaderParametersTableFromModel", &populateFromModel);
    luaContinueClass<paAssetManager>(scope).method("loadSequencerBinary", &loadSequencerBinary);
}
