/*
 * Joins the clips of several animation sets under one name lookup and maps their channels onto one
 * master skeleton. Adding a set only claims a slot; a name lookup that misses registers the sets
 * that are loaded, filling three maps: handle to clip, name hash to handle, and handle back to
 * name hash. Lookups by handle read those maps and change nothing. Removing a set's last reference
 * erases its entries before the set is released, since erasing them reads the set's clip names.
 * Name lookups may allocate and alter the maps, which is why they are not const.
 */
#include "engine/animation/sets/CAnimationProvider.h"

#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

namespace {

// Packs the slot and its generation bit above the clip index: index 5 in slot 3 with generation 1
// gives (6 | 1) << 11 = 14336, plus 5, so 14341. The index must stay below 2048, or it would spill
// into the generation bit.
int32_t makeHandle(int32_t index, int32_t slot, int32_t generation) { return index | (((2 * slot) | generation) << 11); }

// Column of a channel kind in the four-wide rows built by registerSlot; whatever is neither
// rotation nor translation lands in column 2, and column 3 is left for the node.
int32_t kindColumn(int32_t kind) { return kind == kChannelRotation ? 0 : (kind == kChannelTranslation ? 1 : 2); }

} // namespace

CAnimationProvider::CAnimationProvider()
{
    // Filled in descending order because slots are taken from the end: the first set added gets
    // slot 0, the second slot 1.
    for (int32_t i = 0; i < kSlotCount; ++i)
        m_freeList[i] = int8_t(kSlotCount - 1 - i);
    m_handles.resizeIntKeys(128);
}

CAnimationProvider::~CAnimationProvider()
{
    for (int32_t s = 0; s < kSlotCount; ++s) {
        if (!m_slots[s].set)
            continue;
        // Unregistering comes before the release because it reads the set's clip count and names.
        // One release per slot is enough whatever refCount says, as only the first add of a set
        // took a reference.
        if (m_slots[s].registered)
            unregisterSlot(s);
        m_slots[s].set->release();
        m_slots[s].set = nullptr;
    }
}

int32_t CAnimationProvider::findSlot(const CAnimationSet* set) const
{
    // Empty slots hold null, so the test on set keeps a null argument from matching one of them.
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (set && m_slots[s].set == set)
            return s;
    return -1;
}

bool CAnimationProvider::tryAddAnimationSet(CAnimationSet* set)
{
    const int32_t held = findSlot(set);
    if (held >= 0) {
        ++m_slots[held].refCount;
        return true;
    }
    if (!set || m_freeCount == 0)
        return false;
    const int32_t s = m_freeList[--m_freeCount];
    ++m_slotsInUse;
    m_highWater = m_slotsInUse > m_highWater ? m_slotsInUse : m_highWater;
    Slot& slot = m_slots[s];
    // Flipping the bit makes handles from the slot's previous use differ from the new ones. Slots
    // start at 0, so the first use carries generation 1 and the next one 0.
    slot.generation ^= 1;
    slot.set = set;
    slot.refCount = 1;
    slot.registered = 0;
    set->addRef(); // the bytes stay while the set is added
    if (!m_master)
        m_master = set;
    return true;
}

bool CAnimationProvider::addAnimationSet(CAnimationSet* set)
{
    if (!tryAddAnimationSet(set))
        paFatal("animation provider: a ninth set (\"%s\") has no slot", set ? set->getName() : "(none)");
    return true;
}

void CAnimationProvider::removeAnimationSet(CAnimationSet* set)
{
    const int32_t s = findSlot(set);
    if (s < 0)
        return;
    Slot& slot = m_slots[s];
    // Adds and removes of a held set must balance: after two adds, the first remove only lowers
    // the count to 1 and the clips stay registered.
    if (--slot.refCount > 0)
        return;
    if (m_master == set)
        m_master = nullptr;
    // This must run while slot.set and the generation are still those of the registration, since
    // the handles to erase are rebuilt from them.
    if (slot.registered)
        unregisterSlot(s);
    slot.registered = 0;
    slot.set = nullptr;
    m_freeList[m_freeCount++] = int8_t(s);
    --m_slotsInUse;
    set->release();
}

paChannelMap* CAnimationProvider::buildChannelMap(const CAnimation* clip, const CAnimationSet* set,
                                                  const int16_t* toMaster)
{
    (void)set;
    const int32_t keyed = clip->getKeyedChannelCount();
    const int32_t constants = clip->getConstantChannelCount();
    const int32_t shorts = 2 * (keyed + constants);
    // One block holds the struct and its four arrays, so a single paFree drops it all. With 3
    // keyed and 2 constant channels there are 10 shorts: keyed slots at 0, keyed nodes at 3,
    // constant slots at 6 and constant nodes at 8.
    paChannelMap* map = static_cast<paChannelMap*>(paAlloc(int32_t(sizeof(paChannelMap)) + shorts * 2 + 2));
    int16_t* data = reinterpret_cast<int16_t*>(map + 1);
    map->keyedCount = keyed;
    map->keyedPoseSlots = data;
    map->keyedNodes = data + keyed;
    map->constantCount = constants;
    map->constantPoseSlots = data + 2 * keyed;
    map->constantNodes = data + 2 * keyed + constants;
    // toMaster holds, per name of this set, the master's first pose slot of
    // each kind (three columns) and first node: -1 where it lacks them.
    for (int32_t c = 0; c < keyed; ++c) {
        const paKeyedChannel channel = clip->getKeyedChannel(c);
        const int16_t* row = toMaster + channel.nameIndex * 4;
        map->keyedPoseSlots[c] = row[kindColumn(channel.kind)];
        map->keyedNodes[c] = row[3];
    }
    for (int32_t c = 0; c < constants; ++c) {
        const int16_t* row = toMaster + clip->getConstantNameIndex(c) * 4;
        map->constantPoseSlots[c] = row[kindColumn(clip->getConstantKind(c))];
        map->constantNodes[c] = row[3];
    }
    return map;
}

// Needs a master with its bytes loaded, which getHandleFromHash checks before calling.
void CAnimationProvider::registerSlot(int32_t s)
{
    Slot& slot = m_slots[s];
    CAnimationSet* set = slot.set;
    const CAnimationSet* master = m_master;
    // Each name of this set once onto the master's skeleton, so each channel
    // is then a table read (same results as a search per channel).
    const CStringTableU16* names = set->getNodeNames();
    const CStringTableU16* masterNames = master->getNodeNames();
    const int32_t nameCount = names->getCount();
    const int32_t masterCount = masterNames->getCount();
    // One row of four shorts per master name: first rotation, translation and scale channel, then
    // first node. The spare row keeps the size above zero for an empty table.
    int16_t* masterRows = static_cast<int16_t*>(paAlloc((masterCount + 1) * 4 * 2));
    for (int32_t i = 0; i < masterCount * 4; ++i)
        masterRows[i] = -1;
    // Walking down leaves the lowest index in place when several channels share a name and kind:
    // with channels 4 and 9, 9 is written first and 4 replaces it. The node loop does the same.
    for (int32_t c = master->getChannelCount() - 1; c >= 0; --c)
        masterRows[master->getChannelJointNameIndex(c) * 4 + kindColumn(master->getChannelKind(c))] = int16_t(c);
    for (int32_t n = master->getNodeCount() - 1; n >= 0; --n)
        masterRows[master->getNodeNameIndex(n) * 4 + 3] = int16_t(n);
    int16_t* toMaster = static_cast<int16_t*>(paAlloc((nameCount + 1) * 4 * 2));
    for (int32_t i = 0; i < nameCount; ++i) {
        const int32_t f = set == master ? i : masterNames->find(names->get(i));
        for (int32_t k = 0; k < 4; ++k)
            toMaster[i * 4 + k] = f < 0 ? int16_t(-1) : masterRows[f * 4 + k];
    }
    paFree(masterRows);
    const int32_t clips = set->getAnimationCount();
    for (int32_t i = 0; i < clips; ++i) {
        const int32_t handle = makeHandle(i, s, slot.generation);
        const CAnimation* clip = set->getAnimationByIndex(i);
        bool found;
        const int32_t at = m_handles.insertIntKey(handle, &found);
        HandleSlot& entry = m_handles.slotAt(at);
        // An entry already under this handle would lose its map when the new one is stored, so the
        // old map is freed first.
        if (found)
            paFree(entry.map);
        entry.clip = clip;
        entry.set = set;
        entry.index = i;
        entry.map = buildChannelMap(clip, set, toMaster);
        const uint32_t hash = fnv1aHashLower(set->getAnimationName(i));
        // A name that is already present now leads to this clip, so among equal names the last one
        // registered wins. Only hashes are compared here.
        m_names.slotAt(m_names.insertIntKey(int32_t(hash), &found)).handle = handle;
        m_handleNames.slotAt(m_handleNames.insertIntKey(handle, &found)).hash = hash;
    }
    paFree(toMaster);
    slot.registered = 1;
}

void CAnimationProvider::unregisterSlot(int32_t s)
{
    Slot& slot = m_slots[s];
    const int32_t clips = slot.set->getAnimationCount();
    for (int32_t i = 0; i < clips; ++i) {
        const int32_t handle = makeHandle(i, s, slot.generation);
        bool found;
        const int32_t at = m_handles.lookup(handle, &found);
        if (!found)
            continue;
        const uint32_t hash = fnv1aHashLower(m_handles.slotAt(at).set->getAnimationName(i));
        // A later set's clip of the same name keeps its entry.
        const int32_t name = m_names.lookup(int32_t(hash), &found);
        if (found && m_names.slotAt(name).handle == handle)
            m_names.eraseAt(name);
        const int32_t handleName = m_handleNames.lookup(handle, &found);
        if (found)
            m_handleNames.eraseAt(handleName);
        const int32_t again = m_handles.lookup(handle, &found);
        paFree(m_handles.slotAt(again).map);
        m_handles.eraseAt(again);
    }
    slot.registered = 0;
}

int32_t CAnimationProvider::getHandleFromHash(uint32_t hash)
{
    bool found;
    int32_t at = m_names.lookup(int32_t(hash), &found);
    if (found)
        return m_names.slotAt(at).handle;
    // Channel maps need the master's skeleton: nothing registers without it.
    if (!m_master || !m_master->isLoaded())
        return -1;
    bool registered = false;
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (m_slots[s].set && !m_slots[s].registered && m_slots[s].set->isLoaded()) {
            // Each loaded set still waiting is registered, without stopping once the name turns
            // up, so one miss can cover several sets. Higher slots go later and so win equal
            // names.
            registerSlot(s);
            registered = true;
        }
    if (!registered)
        return -1;
    at = m_names.lookup(int32_t(hash), &found);
    return found ? m_names.slotAt(at).handle : -1;
}

int32_t CAnimationProvider::getAnimationHandle(const char* name)
{
    return name ? getHandleFromHash(fnv1aHashLower(name)) : -1;
}

const CAnimation* CAnimationProvider::getAnimationByName(const char* name)
{
    return getAnimationByHandle(getAnimationHandle(name));
}

const CAnimation* CAnimationProvider::getAnimationByHandle(int32_t handle) const
{
    // Failed lookups answer -1, so negative handles are turned away before the map is read and a
    // result of getAnimationHandle can be passed in directly.
    const HandleSlot* entry = handle < 0 ? nullptr : m_handles.find(handle);
    return entry ? entry->clip : nullptr;
}

const char* CAnimationProvider::getAnimationName(int32_t handle) const
{
    const HandleSlot* entry = handle < 0 ? nullptr : m_handles.find(handle);
    return entry ? entry->set->getAnimationName(entry->index) : nullptr;
}

uint32_t CAnimationProvider::getNameHashByHandle(int32_t handle) const
{
    const HandleNameSlot* entry = handle < 0 ? nullptr : m_handleNames.find(handle);
    return entry ? entry->hash : 0;
}

const paChannelMap* CAnimationProvider::getChannelMap(int32_t handle) const
{
    const HandleSlot* entry = handle < 0 ? nullptr : m_handles.find(handle);
    return entry ? entry->map : nullptr;
}

bool CAnimationProvider::isLoaded() const
{
    // Empty slots are skipped, so a provider without sets counts as loaded.
    for (const Slot& slot : m_slots)
        if (slot.set && !slot.set->isLoaded())
            return false;
    return true;
}

float CAnimationProvider::getAnimationDuration(const char* name)
{
    const CAnimation* clip = getAnimationByName(name);
    return clip ? clip->getDuration() : 0.0f;
}

bool CAnimationProvider::contains(const char* name) { return getAnimationHandle(name) >= 0; }

const char* CAnimationProvider::getNodeName(int32_t oneBasedIndex) const
{
    return m_master ? m_master->getNodeName(oneBasedIndex - 1) : nullptr;
}

bool CAnimationProvider::getEventFrame(const char* clipName, const char* eventName, int32_t* frame)
{
    const CAnimation* clip = getAnimationByName(clipName);
    if (!clip || !eventName)
        return false;
    const CAnimationMetadata* metadata = clip->getMetadata();
    // Events are tried in stored order, and *frame is written only on a match.
    for (int32_t e = 0; e < metadata->getEventCount(); ++e)
        if (compareStringsNoCase(metadata->getEventName(e), eventName) == 0) {
            *frame = metadata->getEventFrame(e);
            return true;
        }
    return false;
}

const char* CAnimationProvider::getMostRecentOccurenceContaining(const char* clipName, int32_t frame, const char* text)
{
    const CAnimation* clip = getAnimationByName(clipName);
    if (!clip || !text)
        return nullptr;
    const CAnimationMetadata* metadata = clip->getMetadata();
    // Stops at the first match in stored order: with matching events at frames 5 and 12, stored in
    // that order, frame 20 gives the one at 5.
    for (int32_t e = 0; e < metadata->getEventCount(); ++e)
        if (metadata->getEventFrame(e) <= frame && containsNoCase(metadata->getEventName(e), text))
            return metadata->getEventName(e);
    return nullptr;
}

// ---------------------------------------------------------------- Lua class "CAnimationProvider"

paLuaClassInfo g_CAnimationProviderClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationProvider, g_CAnimationProviderRegistration);

namespace {

// A ninth set is the script's error, not a stop.
bool providerAdd(CAnimationProvider& provider, lua_State* L, CAnimationSet* set)
{
    // Uses the variant that answers false, because addAnimationSet would end in paFatal.
    // luaL_error does not return, so true is reached only on success.
    if (!provider.tryAddAnimationSet(set))
        luaL_error(L, "addAnimationSet: the provider holds %d sets already", CAnimationProvider::kSlotCount);
    return true;
}

void providerRemove(CAnimationProvider& provider, CAnimationSet* set) { provider.removeAnimationSet(set); }
const CAnimation* providerByName(CAnimationProvider& p, const char* name) { return p.getAnimationByName(name); }
int32_t providerHandle(CAnimationProvider& p, const char* name) { return p.getAnimationHandle(name); }
const CAnimation* providerByHandle(CAnimationProvider& p, int32_t handle) { return p.getAnimationByHandle(handle); }
const char* providerName(CAnimationProvider& p, int32_t handle) { return p.getAnimationName(handle); }
float providerDuration(CAnimationProvider& p, const char* name) { return p.getAnimationDuration(name); }
const char* providerNodeName(CAnimationProvider& p, int32_t index) { return p.getNodeName(index); }
bool providerContains(CAnimationProvider& p, const char* name) { return p.contains(name); }
CAnimationSet* providerMaster(CAnimationProvider& p) { return p.getMasterSet(); }

paLuaOptional<int32_t> providerEventFrame(CAnimationProvider& p, const char* clip, const char* event)
{
    paLuaOptional<int32_t> frame;
    // present carries the success flag, so a missing event is told apart from an event at frame 0.
    frame.present = p.getEventFrame(clip, event, &frame.value);
    return frame;
}

const char* providerMostRecent(CAnimationProvider& p, const char* clip, int32_t frame, const char* text)
{
    return p.getMostRecentOccurenceContaining(clip, frame, text);
}

// Event lists are a developer tool this build leaves out.
void providerDumpEventList(CAnimationProvider&) {}

} // namespace

void luaRegisterCAnimationProvider(paLuaTableScope& scope)
{
    // The set class comes first, since the provider's methods take and return sets.
    luaRunClassRegistration(scope, g_CAnimationSetRegistration);
    luaBeginClass<CAnimationProvider>(scope, "CAnimationProvider")
        .ownedConstructor<>()
        .method("addAnimationSet", &providerAdd)
        .method("removeAnimationSet", &providerRemove)
        .method("getAnimationByName", &providerByName)
        .method("getAnimationHandle", &providerHandle)
        .method("getAnimationByHandle", &providerByHandle)
        .method("getAnimationName", &providerName)
        .method("isLoaded", &CAnimationProvider::isLoaded)
        .method("getAnimationDuration", &providerDuration)
        .method("getNodeName", &providerNodeName)
        .method("contains", &providerContains)
        .method("getEventFrame", &providerEventFrame)
        .method("getMostRecentOccurenceContaining", &providerMostRecent)
        .method("dumpEventList", &providerDumpEventList)
        .property("masterAnimationSet", &providerMaster);
}
