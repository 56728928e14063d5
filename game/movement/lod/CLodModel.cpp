/*
 * Ties named groups of scene nodes to models and shows at most one level of a group by hiding the
 * other heads. A description lists each group's node names in level order; init looks them up in a
 * model and keeps what it finds as records, and setLod writes the wanted level into the records
 * and applies it. Views copy the owner's record pointers, so code that frees a record must take it
 * from them too. The switch process passes a level, from forceLod or the index pool, to the models
 * that a pool's handles resolve to.
 */
#include "game/movement/lod/CLodModel.h"

#include "engine/animation/props/paLiveRegistry.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/movement/lod/CLodCalculation.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <new>

namespace {

paLiveRegistry& lodModelRegistry()
{
    static paLiveRegistry registry;
    return registry;
}

template <class T>
void lodPush(paGrowArray<T>& array, const T& value)
{
    T* cell = array.pushBack();
    if (!cell)
        paFatal("level of detail: out of memory");
    *cell = value;
}

// Pairs with the paAlloc and placement new in init: the destructor is run by hand and the memory
// goes back through paFree, not delete.
void destroyLodRecord(CLodModel::Record* record)
{
    record->~Record();
    paFree(record);
}

// Removes every element equal to value, the last moving into each gap.
template <class T>
int32_t lodRemoveUnordered(paGrowArray<T>& array, const T& value)
{
    int32_t removed = 0;
    // Walking down means the element moved into the gap has been looked at already. Removing 7
    // from 7, 3, 7 drops the end at i = 2, keeps 3 at i = 1 and moves 3 over the first at i = 0; 3
    // alone is left and 2 is returned.
    for (int32_t i = array.getCount() - 1; i >= 0; --i) {
        if (array[i] != value)
            continue;
        array[i] = array[array.getCount() - 1];
        array.removeAt(array.getCount() - 1);
        ++removed;
    }
    return removed;
}

} // namespace

// ---------------------------------------------------------------- descriptions

CLodNodeDescription::~CLodNodeDescription()
{
    for (paString& name : m_names)
        name.release();
}

void CLodNodeDescription::addLod(const paString& name)
{
    paString* cell = m_names.pushBack();
    if (!cell)
        paFatal("level of detail: no room for another level name");
    new (cell) paString(name);
}

CLodModelDescription::~CLodModelDescription()
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        delete it->node;
    m_nodes.freeStringKeys();
}

CLodNodeDescription* CLodModelDescription::addNode(const paString& group, int32_t levels)
{
    auto* node = new CLodNodeDescription();
    node->reserve(levels);
    bool found;
    const int32_t index = m_nodes.insertStringKey(group, &found);
    if (index < 0)
        paFatal("level of detail: no room for another node group");
    Slot& slot = m_nodes.slotAt(index);
    // The group was there already: its old description is deleted, and a pointer the earlier call
    // returned for it is no longer valid.
    if (found)
        delete slot.node;
    slot.node = node;
    return node;
}

void CLodModelDescription::reserveNodeCount(int32_t count)
{
    if (count > m_nodes.getCount())
        m_nodes.resizeStringKeys(count);
}

// ---------------------------------------------------------------- CLodModel

CLodModel::CLodModel()
{
    const paLiveRegistry::Handle handle = lodModelRegistry().add(this);
    m_index = handle.index;
    m_generation = handle.generation;
}

CLodModel::~CLodModel()
{
    // The handle goes first, so that resolving it from here on gives null and not a model half
    // taken down.
    lodModelRegistry().remove({m_index, m_generation});
    dispose();
    leaveOwner();
    // Views hold this model's Lua value, so none should be left; any that is
    // keeps no records of it.
    for (CLodModel* view : m_views) {
        view->forgetShared();
        view->m_owner = nullptr;
    }
}

CLodModel* CLodModel::resolve(uint32_t index, uint32_t generation)
{
    return static_cast<CLodModel*>(lodModelRegistry().resolve(index, generation));
}

const char* CLodModel::whyNotInit() const { return m_owning ? nullptr : "CLodModel: init on a weak reference"; }

const char* CLodModel::whyNotBodySwap(const CModel* oldModel) const
{
    if (!m_owning)
        return "CLodModel: bodySwap on a weak reference";
    for (const CModel* model : m_models)
        if (model == oldModel)
            return nullptr;
    return "CLodModel: bodySwap of a model it does not hold";
}

void CLodModel::addLevel(Record* record, PNode* node)
{
    if (record->name.length() == 0 && node->getNickname())
        record->name = paString::fromCString(node->getNickname());
    lodPush(record->heads, CNode::of(node));
    // The start is taken before the children are added. With a first head of 3 children and a
    // second of 2, starts becomes 0, 3 and counts 3, 2, so the second level's children are nodes 3
    // and 4.
    lodPush(record->starts, record->nodes.getCount());
    int32_t children = 0;
    for (PNode* child = node->firstChild(); child; child = child->nextSibling()) {
        lodPush(record->nodes, CNode::of(child));
        ++children;
    }
    lodPush(record->counts, children);
}

void CLodModel::setHideLodIndex(Record* record, int32_t value)
{
    if (record->hideLodIndex == value)
        return;
    record->hideLodIndex = value;
    const int32_t n = record->heads.getCount();
    // applied is -1 until the first apply, so on a fresh record a hide index of 0 or more is only
    // stored. applied may lie past the last level, hence the clamp.
    if (record->applied >= value && n > 0) {
        const int32_t level = record->applied < n - 1 ? record->applied : n - 1;
        if (PNode* head = record->heads[level].resolve())
            head->setHidden(true);
    }
}

void CLodModel::apply(Record* record)
{
    const int32_t n = record->heads.getCount();
    // With 3 levels and a higher hide index, a request of 5 shows level 2, the last. A request at
    // or past the hide index, or a disabled record, gives -1, which matches no level, so all heads
    // are hidden.
    const int32_t shown = record->enabled && record->requested < record->hideLodIndex
                              ? (record->requested < n - 1 ? record->requested : n - 1)
                              : -1;
    for (int32_t level = 0; level < n; ++level)
        if (PNode* head = record->heads[level].resolve())
            head->setHidden(level != shown);
    record->applied = record->requested;
}

void CLodModel::init(CModel* model, const CLodModelDescription& description)
{
    if (!m_owning || !model)
        return;
    // Each call adds a model beside those already held, with one reference that dispose, detach or
    // bodySwap gives back.
    model->addReference();
    lodPush(m_models, model);
    const CLodModelDescription::Map& groups = description.getNodes();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const CLodNodeDescription& node = *it->node;
        const int32_t names = node.getNameCount();
        if (names > m_largestLevelCount)
            m_largestLevelCount = names;
        // The first name decides whether the group exists in this model; without its node no
        // record is made.
        PNode* first = names > 0 ? model->findNode(node.getName(0).c_str()) : nullptr;
        if (!first)
            continue;
        auto* record = new (paAlloc(int32_t(sizeof(Record)))) Record();
        record->model = model;
        record->name = it->key;
        addLevel(record, first);
        setHideLodIndex(record, node.getHideLodIndex());
        // A missing later level is passed over and those after it move down. With three names and
        // no node for the second, the third name becomes level 1 of the record.
        for (int32_t level = 1; level < names; ++level)
            if (PNode* found = model->findNode(node.getName(level).c_str()))
                addLevel(record, found);
        lodPush(m_records, record);
    }
}

void CLodModel::forgetShared()
{
    // Drops pointers only; an owner must already have destroyed the records and released the
    // models.
    m_models.clear();
    m_records.clear();
}

void CLodModel::leaveOwner()
{
    if (!m_owner)
        return;
    // The owner is last touched before its Lua value is released, since that value is what keeps
    // it from being collected.
    lodRemoveUnordered(m_owner->m_views, this);
    m_owner = nullptr;
    m_ownerValue.release();
}

void CLodModel::dispose()
{
    if (!m_owning)
        return;
    // The views are emptied in this same call, as they hold these record pointers. The object
    // stays an owner, so init can fill it again.
    for (Record* record : m_records)
        destroyLodRecord(record);
    for (CModel* model : m_models)
        model->release();
    forgetShared();
    for (CLodModel* view : m_views)
        view->forgetShared();
}

void CLodModel::detach(const CModel* model)
{
    if (m_owning) {
        for (int32_t i = m_records.getCount() - 1; i >= 0; --i) {
            Record* record = m_records[i];
            if (record->model != model)
                continue;
            // Views sharing the record lose it too.
            for (CLodModel* view : m_views)
                lodRemoveUnordered(view->m_records, record);
            destroyLodRecord(record);
            m_records[i] = m_records[m_records.getCount() - 1];
            m_records.removeAt(m_records.getCount() - 1);
        }
    }
    for (int32_t i = m_models.getCount() - 1; i >= 0; --i) {
        CModel* held = m_models[i];
        if (held != model)
            continue;
        // Each entry of an owner stands for one reference, even if a model is listed twice; a view
        // took none, so it only forgets the pointer.
        m_models[i] = m_models[m_models.getCount() - 1];
        m_models.removeAt(m_models.getCount() - 1);
        if (m_owning)
            held->release();
    }
}

void CLodModel::bodySwap(CModel* oldModel, CModel* newModel, const CLodModelDescription& description)
{
    if (oldModel == newModel || whyNotBodySwap(oldModel) || !newModel)
        return;
    // One entry is taken out for the one reference released at the end.
    for (int32_t i = 0; i < m_models.getCount(); ++i) {
        if (m_models[i] == oldModel) {
            m_models.removeAt(i);
            break;
        }
    }
    lodPush(m_models, newModel);
    const CLodModelDescription::Map& groups = description.getNodes();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const CLodNodeDescription& node = *it->node;
        PNode* first = node.getNameCount() > 0 ? newModel->findNode(node.getName(0).c_str()) : nullptr;
        Record* record = first ? findNodeRecord(it->key) : nullptr;
        if (!record)
            continue;
        const bool enabled = record->enabled;
        // The record is refilled in place rather than replaced, so views holding its pointer see
        // the new nodes, and requested, applied and the hide index carry over.
        record->heads.clear();
        record->nodes.clear();
        record->starts.clear();
        record->counts.clear();
        addLevel(record, first);
        for (int32_t level = 1; level < node.getNameCount(); ++level)
            if (PNode* found = newModel->findNode(node.getName(level).c_str()))
                addLevel(record, found);
        record->enabled = enabled;
    }
    newModel->addReference();
    oldModel->release();
}

void CLodModel::makeWeakReference(lua_State* L, CLodModel& other, int ownerIndex)
{
    // A view of a view is tied to the owner itself, so no chain forms. Refused are a view whose
    // owner is gone and a call that would make this model its own owner.
    CLodModel* owner = other.m_owning ? &other : other.m_owner;
    if (owner == this || (!owner && !other.m_owning))
        return;
    dispose();
    leaveOwner();
    forgetShared();
    for (CModel* model : other.m_models)
        lodPush(m_models, model);
    for (Record* record : other.m_records)
        lodPush(m_records, record);
    m_lod = other.m_lod;
    m_largestLevelCount = other.m_largestLevelCount;
    m_owning = false;
    m_owner = owner;
    // The stack slot holds the Lua value of other, which is the right one to keep only when other
    // is the owner; otherwise the owner's value is copied from the view.
    if (owner == &other)
        m_ownerValue.assignFromStack(L, ownerIndex);
    else
        m_ownerValue.copyFrom(other.m_ownerValue);
    lodPush(owner->m_views, this);
}

void CLodModel::setLod(int32_t level)
{
    // A negative level shows level 0, yet m_lod keeps the number given, so getLod returns -1 after
    // setLod(-1).
    const int32_t requested = level > 0 ? level : 0;
    // On a view these are the owner's records, so the owner's nodes switch as well while its own
    // m_lod stays as it was.
    for (Record* record : m_records)
        record->requested = requested;
    m_lod = level;
    for (Record* record : m_records)
        apply(record);
}

CLodModel::Record* CLodModel::findNodeRecord(const paString& group) const
{
    for (Record* record : m_records)
        if (record->name == group)
            return record;
    return nullptr;
}

void CLodModel::setLodNodeRecordEnabled(Record* record, bool enabled)
{
    // Takes effect at the next setLod, which applies the record. A null, as findNodeRecord may
    // return, is let pass.
    if (record)
        record->enabled = enabled;
}

// ---------------------------------------------------------------- the switch process

namespace {

// ORDER: CLodSwitchProcess::Slot.
const paProcessSlot kLodSwitchSlots[] = {
    {"actorLodModelPool", &g_CLodModelRecordClassInfo, nullptr},
    {"actorLodIndexPool", &g_CLodIndexClassInfo, nullptr},
};

} // namespace

CLodSwitchProcess::CLodSwitchProcess(const CIdManager&) : m_values("CLodSwitchProcess", kLodSwitchSlots) {}

void CLodSwitchProcess::update(lua_State* L, const CIdList& given)
{
    if (!m_values[kActorLodModelPool].isValid())
        return;
    const CIdList ids = given;
    CIdPool* models = m_values.fetchPool(L, kActorLodModelPool, int32_t(sizeof(CLodModelRecord)));
    CIdPool* indices = m_values[kActorLodIndexPool].isValid()
                           ? m_values.fetchPool(L, kActorLodIndexPool, int32_t(sizeof(CLodIndex)))
                           : nullptr;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CLodModelRecord* record = findPoolRecord<CLodModelRecord>(models, id);
        CLodModel* model = record ? record->resolve() : nullptr;
        if (!model)
            continue;
        // Zero counts as forced; only a negative forceLod leaves the choice to the index pool. An
        // object without an index record then keeps the level it had.
        if (forceLod >= 0) {
            model->setLod(forceLod);
        } else if (const CLodIndex* index = findPoolRecord<CLodIndex>(indices, id)) {
            model->setLod(index->index);
        }
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CLodModelDescriptionClassInfo;
paLuaClassInfo g_CLodNodeDescriptionClassInfo;
paLuaClassInfo g_CLodModelClassInfo;
paLuaClassInfo g_CLodModelRecordClassInfo;
paLuaClassInfo g_CLodSwitchProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLodModel, g_CLodModelRegistration);

namespace {

void lodInit(CLodModel& self, lua_State* L, CModel* model, CLodModelDescription* description)
{
    // luaL_error does not return, so the script gets the reason where init alone would just do
    // nothing.
    if (const char* why = self.whyNotInit())
        luaL_error(L, "%s", why);
    self.init(model, *description);
}
void lodBodySwap(CLodModel& self, lua_State* L, CModel* oldModel, CModel* newModel, CLodModelDescription* description)
{
    if (const char* why = self.whyNotBodySwap(oldModel))
        luaL_error(L, "%s", why);
    self.bodySwap(oldModel, newModel, *description);
}
// The other model's Lua value is argument 2.
void lodMakeWeakReference(CLodModel& self, lua_State* L, CLodModel* other) { self.makeWeakReference(L, *other, 2); }
void lodDetach(CLodModel& self, CModel* model) { self.detach(model); }
int32_t lodLevelOf(CLodModel& self) { return self.getLod(); }
// Copies the handle pair, not a pointer, so the value may outlive the model and isLive then
// reports false.
CLodModelRecord lodRecordOf(CLodModel& self) { return {self.getHandleIndex(), self.getHandleGeneration()}; }
bool lodRecordIsLive(const CLodModelRecord& record) { return record.resolve() != nullptr; }
void lodSwitchUpdate(CLodSwitchProcess& process, lua_State* L, CIdList* ids) { process.update(L, *ids); }

} // namespace

void luaRegisterCLodModel(paLuaTableScope& scope)
{
    luaBeginClass<CLodNodeDescription>(scope, "CLodNodeDescription")
        .handleConstructor<>()
        .method("addLod", &CLodNodeDescription::addLod)
        .method("setHideLodIndex", &CLodNodeDescription::setHideLodIndex);
    luaBeginClass<CLodModelDescription>(scope, "CLodModelDescription")
        .ownedConstructor<>()
        .method("addNode", &CLodModelDescription::addNode)
        .method("reserveNodeCount", &CLodModelDescription::reserveNodeCount);
    luaBeginValueClass<CLodModelRecord>(scope, "CLodModelRecord", 0, luaConstructValue<CLodModelRecord>)
        .fetchSize()
        .property("isLive", &lodRecordIsLive);
    luaBeginClass<CLodModel>(scope, "CLodModel")
        .ownedConstructor<>()
        .method("init", &lodInit)
        .method("dispose", &CLodModel::dispose)
        .method("detach", &lodDetach)
        .method("bodySwap", &lodBodySwap)
        .method("makeWeakReference", &lodMakeWeakReference)
        .method("setLod", &CLodModel::setLod)
        .property("lod", &lodLevelOf, &CLodModel::setLod)
        .property("record", &lodRecordOf);
    using P = CLodSwitchProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CLodSwitchProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("actorLodModelPool", P::kActorLodModelPool)
        TV_PROCESS_SLOT("actorLodIndexPool", P::kActorLodIndexPool)
        .field("forceLod", &P::forceLod)
        .method("update", &lodSwitchUpdate);
}
