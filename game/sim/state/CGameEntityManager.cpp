#include "game/sim/state/CGameEntityManager.h"


#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paHasher.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/sim/state/detail/paGameStateReference.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

struct NameSlot {
    int32_t key; // the name's FNV-1a value
    uint32_t offset;
};

struct ClassSlot {
    int32_t key; // a decorated offset
    const paLuaClassInfo* info;
};

struct RecordSlot {
    int32_t key; // a built record's offset
    const paLuaClassInfo* info;
    uint32_t size;
};

// Taking and dropping one state's reference on a counted object.
void takeReference(paLuaRefCountedHandle* object) { object->hold(); }
void dropReference(paLuaRefCountedHandle* object) { object->drop(); }

} // namespace

// What a state shares with its copies: the names, the allocation records,
// the records built and the decorated classes, with the count of the states
// that share them.
struct CGameEntityManager::Layout {
    uint32_t sharedCount = 1;
    paHashMap<NameSlot> names{-1, int32_t(kEmptyNameKey)};
    paGrowArray<Allocation> allocations{-1};
    paHashMap<RecordSlot> records{-1, int32_t(kEmptyNameKey)};
    paHashMap<ClassSlot> classes{-1, int32_t(kEmptyNameKey)};

    static void* operator new(size_t size) { return paAlloc(int32_t(size)); }
    static void operator delete(void* block) { paFree(block); }
};

uint32_t CGameEntityManager::GuidKey::hash(const void* key)
{
    uint64_t value;
    memcpy(&value, key, sizeof(value));
    return CGuid(value).hash();
}

uint32_t CGameEntityManager::nameHash(const char* name) { return fnv1aHash(name); }

CGameEntityManager::CGameEntityManager() : paLuaObjectHandle(this), m_references(-1, 0), m_layout(new Layout()) {}

CGameEntityManager::~CGameEntityManager()
{
    forgetBlockPointers();
    paFree(m_block);
    m_block = nullptr;
    // Erase each entry before its object may go, so nothing reached from a
    // destructor finds it again.
    while (m_references.getCount() > 0) {
        for (ReferenceMap::Iterator it = m_references.begin(); it != m_references.end(); ++it) {
            paLuaRefCountedHandle* object = it->value.object;
            m_references.eraseAt(int32_t(it.get() - m_references.getSlots()));
            dropReference(object);
            break;
        }
    }
    if (--m_layout->sharedCount == 0)
        delete m_layout;
    m_references.freeStorage();
    m_config.release();
    m_metatable.release();
}

CGameEntityManager* CGameEntityManager::copy(const CGameEntityManager& source)
{
    CGameEntityManager* manager = new CGameEntityManager();
    delete manager->m_layout;
    manager->m_layout = source.m_layout;
    ++manager->m_layout->sharedCount;
    if (source.m_blockSize > 0) {
        manager->m_block = static_cast<uint8_t*>(paAllocAligned(int32_t(source.m_blockSize), 16));
        memcpy(manager->m_block, source.m_block, source.m_blockSize);
        manager->m_blockSize = source.m_blockSize;
    }
    manager->m_isSolid = source.m_isSolid;
    if (source.m_references.getCount() > 0)
        manager->m_references.resizeIntKeys(source.m_references.getCount());
    for (ReferenceMap::Iterator it = source.m_references.begin(); it != source.m_references.end(); ++it) {
        bool found;
        const int32_t index = manager->m_references.insertIntKey(it->guid, &found);
        manager->m_references.slotAt(index).value = it->value;
        takeReference(it->value.object);
    }
    if (source.m_metatable.isValid())
        manager->m_metatable.copyFrom(source.m_metatable);
    if (source.m_config.isValid())
        manager->m_config.copyFrom(source.m_config);
    return manager;
}

CGameEntityManager* CGameEntityManager::clone(const CGameEntityManager& source)
{
    CGameEntityManager* manager = copy(source);
    manager->m_isSolid = false;
    return manager;
}

bool CGameEntityManager::layoutIsShared() const { return m_layout->sharedCount > 1; }

const paGrowArray<CGameEntityManager::Allocation>& CGameEntityManager::allocations() const
{
    return m_layout->allocations;
}

uint32_t CGameEntityManager::allocate(uint32_t size, const char* name)
{
    if (layoutIsShared())
        paFatal("CGameEntityManager: a member allocated after the state was copied");
    const uint32_t key = name ? nameHash(name) : 0;
    if (name && key == kEmptyNameKey)
        paFatal("CGameEntityManager: the member name \"%s\" hashes to the name map's empty key", name);
    const uint64_t rounded = (uint64_t(size) + 15u) & ~uint64_t(15);
    const uint64_t newSize = uint64_t(m_blockSize) + rounded;
    if (newSize > uint64_t(INT32_MAX) - 15)
        paFatal("CGameEntityManager: a game-state block of %llu bytes", static_cast<unsigned long long>(newSize));
    const uint32_t offset = m_blockSize;
    if (rounded > 0) {
        uint8_t* block = static_cast<uint8_t*>(paAllocAligned(int32_t(newSize), 16));
        if (m_blockSize > 0)
            memcpy(block, m_block, m_blockSize);
        memset(block + m_blockSize, 0, size_t(rounded));
        // Native holders' watched pointers follow the records; Lua views die.
        if (m_block)
            paLuaWatchedPointer::move(m_block, m_blockSize, block);
        forgetBlockPointers();
        paFree(m_block);
        m_block = block;
        m_blockSize = uint32_t(newSize);
    }
    if (name) {
        bool found;
        const int32_t index = m_layout->names.insertIntKey(int32_t(key), &found);
        m_layout->names.slotAt(index).offset = offset;
        Allocation* record = m_layout->allocations.pushBack();
        if (!record)
            paFatal("CGameEntityManager: no memory for an allocation record");
        *record = Allocation{offset, uint32_t(rounded), key};
    }
    return offset;
}

void* CGameEntityManager::findNamed(const char* name) const
{
    const NameSlot* slot = m_layout->names.find(int32_t(nameHash(name)));
    if (!slot || slot->offset >= m_blockSize)
        return nullptr;
    return m_block + slot->offset;
}

void* CGameEntityManager::findNamedRecord(const char* name, int32_t size) const
{
    void* member = findNamed(name);
    if (!member || size < 0)
        return nullptr;
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(member) - m_block);
    for (const Allocation& allocation : allocations())
        if (allocation.offset == offset)
            return allocation.size >= uint32_t(size) ? member : nullptr;
    return nullptr;
}

CIdPool* CGameEntityManager::findPool(const char* name, int32_t elementSize) const
{
    void* member = findNamed(name);
    if (!member)
        return nullptr;
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(member) - m_block);
    uint32_t size = 0;
    for (const Allocation& allocation : allocations()) {
        if (allocation.offset == offset)
            size = allocation.size;
    }
    if (size < uint32_t(CIdPool::kHeaderSize))
        return nullptr;
    CIdPool* pool = static_cast<CIdPool*>(member);
    return pool->fits(size, elementSize) ? pool : nullptr;
}

const CGameEntityReference* CGameEntityManager::findReference(const CGuid& guid) const
{
    if (guid.isZero())
        return nullptr;
    const ReferenceSlot* slot = m_references.find(guid.value);
    return slot ? &slot->value : nullptr;
}

void CGameEntityManager::addReference(const CGuid& guid, paLuaRefCountedHandle* object, paLuaObjectHandle* pushable,
                                      paDescribable* describable)
{
    if (guid.isZero())
        paFatal("CGameEntityManager: a reference under the zero guid");
    if (!object)
        paFatal("CGameEntityManager: a reference to no object");
    // The new object first, so replacing an entry by the same object keeps it.
    takeReference(object);
    bool found;
    const int32_t index = m_references.insertIntKey(guid.value, &found);
    ReferenceSlot& slot = m_references.slotAt(index);
    paLuaRefCountedHandle* previous = found ? slot.value.object : nullptr;
    slot.value = CGameEntityReference{object, pushable, describable};
    if (previous)
        dropReference(previous);
}

void CGameEntityManager::releaseReference(const CGuid& guid)
{
    if (guid.isZero())
        return;
    bool found;
    const int32_t index = m_references.lookup(guid.value, &found);
    if (!found)
        return;
    paLuaRefCountedHandle* object = m_references.slotAt(index).value.object;
    m_references.eraseAt(index);
    dropReference(object);
}

bool CGameEntityManager::hasSerialisableTypeId(lua_State* L, paLuaObjectHandle* pushable)
{
    const int top = lua_gettop(L);
    pushable->push(L);
    bool has = false;
    if (lua_istable(L, -1) || lua_isuserdata(L, -1)) {
        lua_getfield(L, -1, "__type_id");
        has = lua_type(L, -1) == LUA_TNUMBER;
    }
    lua_settop(L, top);
    return has;
}

int32_t CGameEntityManager::requireSerialisable(lua_State* L, paLuaObjectHandle* pushable)
{
    if (!hasSerialisableTypeId(L, pushable))
        paFatal("Lua pushable must be a registered serialisable object!");
    const int top = lua_gettop(L);
    pushable->push(L);
    lua_getfield(L, -1, "__type_id");
    const int32_t typeId = int32_t(lua_tointeger(L, -1));
    lua_settop(L, top);
    return typeId;
}

CGameStateHashResult* CGameEntityManager::computeHash() const
{
    return new CGameStateHashResult(m_layout->allocations.getCount(), m_references.getCount());
}

void CGameEntityManager::recordBuilt(uint32_t offset, const paLuaClassInfo* info, uint32_t size)
{
    bool found;
    RecordSlot& slot = m_layout->records.slotAt(m_layout->records.insertIntKey(int32_t(offset), &found));
    slot.info = info;
    slot.size = size;
}

const paLuaClassInfo* CGameEntityManager::builtClass(uint32_t offset, uint32_t* size) const
{
    const RecordSlot* slot = m_layout->records.find(int32_t(offset));
    if (!slot)
        return nullptr;
    *size = slot->size;
    return slot->info;
}

const paLuaClassInfo* CGameEntityManager::decoratedClass(uint32_t offset) const
{
    const ClassSlot* slot = m_layout->classes.find(int32_t(offset));
    return slot ? slot->info : nullptr;
}

void CGameEntityManager::recordDecoration(uint32_t offset, const paLuaClassInfo* info)
{
    bool found;
    const int32_t index = m_layout->classes.insertIntKey(int32_t(offset), &found);
    m_layout->classes.slotAt(index).info = info;
}

void CGameEntityManager::forgetBlockPointers() const
{
    if (m_block && currentLuaState)
        luaForgetObjectPointersIn(m_block, m_blockSize);
    else if (m_block)
        paLuaWatchedPointer::forgetIn(m_block, m_blockSize);
}

void CGameEntityManager::setMetatableRef(lua_State* L, int index) { m_metatable.assignFromStack(L, index); }

void CGameEntityManager::setConfig(const paLuaRef& value)
{
    if (value.isNone())
        m_config.release();
    else
        m_config.copyFrom(value);
}

const paLuaClassInfo* CGameEntityManager::pushClassTable(lua_State* L)
{
    if (m_metatable.isNone())
        return luaPushHandleClassTable(L, &g_CGameEntityManagerClassInfo);
    m_metatable.push(L);
    return &g_CGameEntityManagerClassInfo;
}

// ---------------------------------------------------------------- Lua class "CGameEntityManager"

paLuaClassInfo g_CGameEntityManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameEntityManager, g_CGameEntityManagerRegistration);

namespace {

// The most a script's state grows to: one block stays well inside the arena.
constexpr uint64_t kLuaMaxStateBytes = uint64_t(kLuaMaxBlockBytes);

CGameEntityManager* checkManager(lua_State* L, int index)
{
    return static_cast<CGameEntityManager*>(luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, index));
}

void gameEntityManagerDispose(CGameEntityManager* manager, lua_State* L)
{
    if (manager->isOwnedBySimulation())
        luaL_error(L, "CGameEntityManager: this state belongs to a CSimulation, which disposes it");
    luaDisposeScriptHandle(L, manager, "CGameEntityManager");
}

CGameStateHashResult* computeHash(CGameEntityManager& manager) { return manager.computeHash(); }

// The SHA-256 of the state's block as hex text: what two machines, or two
// runs, compare to tell that they hold the same state.
paString stateDigest(const CGameEntityManager& manager)
{
    paHasher* hasher = createSha256Hasher();
    hasher->update(manager.data(), int32_t(manager.size()));
    CHashDigest digest;
    hasher->finish(&digest);
    delete hasher;
    return CHashDigest::toString(digest);
}

// The script's, until a simulation adopts it.
CGameEntityManager* cloneManager(CGameEntityManager& manager)
{
    CGameEntityManager* clone = CGameEntityManager::clone(manager);
    clone->giveToScript();
    return clone;
}

// A guid without a pushable entry answers no value, not nil.
paLuaPushed pushReference(CGameEntityManager* manager, lua_State* L, CGuid guid)
{
    const CGameEntityReference* reference = manager->findReference(guid);
    if (!reference || !reference->pushable)
        return paLuaPushed{0};
    reference->pushable->push(L);
    return paLuaPushed{1};
}

// guid -> the object's Lua value, or a text that describes it.
paLuaTable referenceTable(const CGameEntityManager& manager, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, manager.referenceCount());
    const CGameEntityManager::ReferenceMap& map = manager.references();
    for (CGameEntityManager::ReferenceMap::Iterator it = map.begin(); it != map.end(); ++it) {
        const CGuid guid(it->guid);
        luaPushValue(L, guid);
        const CGameEntityReference& reference = it->value;
        if (reference.pushable) {
            reference.pushable->push(L);
        } else if (reference.describable) {
            const paString name = reference.describable->describedTypeName();
            char text[160];
            snprintf(text, sizeof text, "0x%08x: %s", unsigned(reinterpret_cast<uintptr_t>(reference.describable)),
                     name.c_str());
            lua_pushstring(L, text);
        } else {
            char text[64];
            snprintf(text, sizeof text, "0x%08x: UNKNOWN REFERNCE",
                     unsigned(reinterpret_cast<uintptr_t>(reference.object)));
            lua_pushstring(L, text);
        }
        lua_settable(L, table.index());
    }
    return table;
}

// The answer is a light userdata.
paLuaPushed dataAddress(CGameEntityManager* manager, lua_State* L)
{
    lua_pushlightuserdata(L, manager->data());
    return paLuaPushed{1};
}

void releaseReference(CGameEntityManager& manager, CGuid guid) { manager.releaseReference(guid); }

// The userdata takes the table as its metatable now; copies take it when made.
void setMetatable(CGameEntityManager& manager, lua_State* L, paLuaClassTable<CGameEntityManager> table)
{
    manager.setMetatableRef(L, table.index);
    manager.push(L);
    lua_pushvalue(L, table.index);
    lua_setmetatable(L, -2);
    lua_settop(L, -2);
}

void setConfig(CGameEntityManager& manager, const paLuaRef& value) { manager.setConfig(value); }

// With nothing stored it answers no value, not nil.
paLuaPushed getConfig(CGameEntityManager* manager, lua_State* L)
{
    if (manager->config().isNone())
        return paLuaPushed{0};
    manager->config().push(L);
    return paLuaPushed{1};
}

bool isSolid(const CGameEntityManager& manager) { return manager.isSolid(); }

// Raises the script's error unless the block holds, at offset, a record that
// allocFromGameState built as exactly that class: a view of any other class
// would let the record's bytes choose what its methods touch.
void checkMember(lua_State* L, const CGameEntityManager& manager, const paLuaClassInfo* info, uint32_t offset)
{
    uint32_t size = 0;
    const paLuaClassInfo* built = manager.builtClass(offset, &size);
    if (!built)
        size = info->valueSize > 0 ? uint32_t(info->valueSize) : 1;
    if (uint64_t(offset) + size > manager.size())
        luaL_error(L, "%s at offset %d lies outside this state's block of %d bytes", info->name, int(offset),
                   int(manager.size()));
    if (offset % 16 != 0)
        luaL_error(L, "%s at offset %d: members start on 16-byte boundaries", info->name, int(offset));
    if (!built)
        luaL_error(L, "%s at offset %d: no record was built there", info->name, int(offset));
    if (built != info)
        luaL_error(L, "%s at offset %d: the record there is a %s", info->name, int(offset), built->name);
}

// The record at offset as an object of its class, pointing into the block.
int pushMember(lua_State* L, CGameEntityManager* manager, const paLuaClassInfo* info, uint32_t offset)
{
    checkMember(L, *manager, info, offset);
    uint32_t size = 0;
    manager->builtClass(offset, &size);
    const int pushed = luaPushObjectPointer(L, info, manager->data() + offset);
    // Records whose bytes state their size (a kernel may have written them)
    // are checked against the member's.
    luaSetViewRoom(L, -1, size);
    return pushed;
}

// An unknown or undecorated name answers no value, not nil, and the class
// pushed is the member's.
paLuaPushed getObject(CGameEntityManager* manager, lua_State* L, const char* name)
{
    const void* member = manager->findNamed(name);
    if (!member)
        return paLuaPushed{0};
    const uint32_t offset = uint32_t(static_cast<const uint8_t*>(member) - manager->data());
    const paLuaClassInfo* info = manager->decoratedClass(offset);
    if (!info)
        return paLuaPushed{0};
    return paLuaPushed{pushMember(L, manager, info, offset)};
}

// Hand-written: one closure per decoration, over its class and offset
// (upvalues 1 and 2).
int decoratedAccessor(lua_State* L)
{
    const paLuaCurrentState current(L);
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    const uint32_t offset = uint32_t(lua_tointeger(L, lua_upvalueindex(2)));
    return pushMember(L, checkManager(L, 1), info, offset);
}

// A table key: any value but nil.
int keyArgument(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        luaL_argerror(L, index, "a key expected");
    return index;
}

// decorate(target, manager, class table, (not read), key, offset): stores
// under the key a closure made here.
void decorate(lua_State* L, paLuaTable target, CGameEntityManager* manager, paLuaClassTable<> classTable, paLuaAny,
              paLuaChecked<keyArgument> key, paLuaInteger offset)
{
    if (offset.value < 0 || offset.value >= lua_Integer(manager->size()))
        luaL_argerror(L, 6, lua_pushfstring(L, "offset %d is outside the block of %d bytes", int(offset.value),
                                            int(manager->size())));
    checkMember(L, *manager, classTable.info, uint32_t(offset.value));
    lua_pushvalue(L, key);
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(classTable.info));
    lua_pushinteger(L, offset.value);
    lua_pushcclosure(L, decoratedAccessor, 2);
    lua_settable(L, target.index());
    manager->recordDecoration(uint32_t(offset.value), classTable.info);
}

// Hand-written: any number of constructor arguments sit between the class
// and the state.
// allocFromGameState(class table, constructor arguments..., manager, name)
int allocFromGameState(lua_State* L)
{
    const paLuaCurrentState current(L);
    int top = lua_gettop(L);
    if (top < 3)
        return luaL_error(L, "allocFromGameState: a class table, a CGameEntityManager and a name expected");
    const char* name = lua_isnil(L, top) ? nullptr : luaL_checkstring(L, top);
    if (!lua_istable(L, 1))
        return luaL_error(L, "Missing metatable for object %s", name ? name : "nil");
    const paLuaClassInfo* info = luaClassTableDescriptor(L, 1);
    if (!info || !info->instanceSize || !info->construct || !info->afterConstruct)
        return luaL_error(L, "allocFromGameState: %s is not a class that can be built in a game state",
                          name ? name : "nil");
    if (info->afterConstruct == &paLuaObjectHandle::adoptTopCallback)
        return luaL_error(L, "allocFromGameState: %s is an object with a Lua identity, not a record", info->name);
    // States are copied byte for byte: what a record owns would be shared.
    if (!info->plainRecord)
        return luaL_error(L, "allocFromGameState: %s owns memory beyond its bytes, so it cannot live in a game state",
                          info->name);
    CGameEntityManager* manager = checkManager(L, top - 1);
    if (manager->layoutIsShared())
        return luaL_error(L, "allocFromGameState: %s allocated after this state was copied or cloned",
                          name ? name : "nil");
    if (name && CGameEntityManager::nameHash(name) == CGameEntityManager::kEmptyNameKey)
        return luaL_error(L, "allocFromGameState: the name \"%s\" cannot be told from no name", name);
    const int k = top - 3;
    // Missing constructor arguments are nils before the manager.
    for (int i = k; i < info->argumentCount; ++i) {
        lua_pushnil(L);
        lua_insert(L, top - 1);
        ++top;
    }
    const int size = info->instanceSize(L, info, k);
    if (size < 0 || uint64_t(manager->size()) + uint64_t(size) + 15 > kLuaMaxStateBytes)
        return luaL_error(L, "allocFromGameState: %s of %d bytes does not fit a game state", name ? name : "nil",
                          size);
    const uint32_t offset = manager->allocate(uint32_t(size), name);
    luaBuildRecordAt(L, info, manager->data() + offset, k);
    // Only a record that was built whole can be decorated.
    manager->recordBuilt(offset, info, uint32_t(size));
    lua_pushinteger(L, lua_Integer(offset));
    return 1;
}

} // namespace

void luaRegisterCGameEntityManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_CGameStateHashResultRegistration);
    luaBeginClass<CGameEntityManager>(scope, "CGameEntityManager")
        .method("dispose", &gameEntityManagerDispose)
        .method("computeHash", &computeHash)
        .method("digest", &stateDigest)
        .method("clone", &cloneManager)
        .method("pushReference", &pushReference)
        .method("getReferenceTable", &referenceTable)
        .method("luaGetDataAddress", &dataAddress)
        .method("releaseReference", &releaseReference)
        .method("setMetatable", &setMetatable)
        .method("setConfig", &setConfig)
        .method("getConfig", &getConfig)
        .rawFunction("allocFromGameState", &allocFromGameState)
        .function("decorate", &decorate)
        .method("getObject", &getObject)
        .property("isSolid", &isSolid);
}
