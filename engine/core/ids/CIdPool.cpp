#include "engine/core/ids/CIdPool.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <new>

void CIdPoolBase::copy(const CIdPoolBase& other)
{
    CIdPool* self = static_cast<CIdPool*>(this);
    const CIdPool* from = static_cast<const CIdPool*>(&other);
    if (from == self)
        return;
    if (from->elementSize != self->elementSize || from->capacity != self->capacity)
        paFatal("id pool: copy from a pool of %d x %d bytes into one of %d x %d bytes", from->capacity,
                from->elementSize, self->capacity, self->elementSize);
    memcpy(static_cast<void*>(self), from, size_t(self->getTotalSize()));
}

int32_t CIdPool::totalSize(int32_t capacity, int32_t elementSize)
{
    if (capacity < 0 || elementSize < 0)
        paFatal("id pool: capacity %d with %d-byte elements", capacity, elementSize);
    const int64_t total = padded16(kHeaderSize + padded16(int64_t(capacity) * elementSize) + capacity);
    if (total > INT32_MAX)
        paFatal("id pool: %d elements of %d bytes exceed the largest record", capacity, elementSize);
    return int32_t(total);
}

CIdPool::CIdPool(int32_t poolCapacity, int32_t poolElementSize)
    : elementSize(poolElementSize), count(0), capacity(poolCapacity), reserved(0)
{
    const int32_t total = totalSize(poolCapacity, poolElementSize);
    memset(idToPosition, kNoId, sizeof(idToPosition));
    memset(elements(), 0, size_t(total - kHeaderSize));
}

bool CIdPool::headerInRange() const
{
    return elementSize >= 0 && capacity >= 0 && capacity <= kIdCount && count >= 0 && count <= capacity;
}

int64_t CIdPool::statedSize() const
{
    return padded16(kHeaderSize + padded16(int64_t(capacity) * elementSize) + capacity);
}

bool CIdPool::fits(int64_t room, int32_t recordSize) const
{
    return headerInRange() && (recordSize < 0 || elementSize == recordSize) && statedSize() <= room;
}

void CIdPool::clear()
{
    count = 0;
    memset(idToPosition, kNoId, sizeof(idToPosition));
}

const void* CIdPool::find(uint8_t id) const
{
    const int32_t position = positionOf(id);
    return position < count ? elementAt(position) : nullptr;
}

void* CIdPool::insert(uint8_t id, const CIdManager* manager)
{
    if (id >= kIdCount)
        paFatal("id pool: insertion of id %d", id);
    if (idToPosition[id] != kNoId)
        paFatal("id pool: insertion of id %d, which is already present", id);
    if (count >= capacity)
        paFatal("id pool: insertion of id %d into a full pool of %d", id, capacity);
    if (!manager)
        paFatal("id pool: insertion without an id manager");
    uint8_t* ids = positionToId();
    // Lower bound by the manager's order, as id lists insert.
    const int32_t first = manager->lowerBound(ids, count, id);
    const int32_t moved = count - first;
    if (moved > 0) {
        memmove(elementAt(first + 1), elementAt(first), size_t(moved) * size_t(elementSize));
        memmove(ids + first + 1, ids + first, size_t(moved));
        for (int32_t q = first + 1; q <= count; ++q)
            idToPosition[ids[q]] = uint8_t(q);
    }
    ids[first] = id;
    idToPosition[id] = uint8_t(first);
    ++count;
    return elementAt(first);
}

void CIdPool::removeAt(uint8_t id, int32_t position)
{
    uint8_t* ids = positionToId();
    if (position < 0 || position >= count || id >= kIdCount || ids[position] != id)
        paFatal("id pool: removal of id %d at position %d of %d", id, position, count);
    const int32_t moved = count - position - 1;
    if (moved > 0) {
        memmove(elementAt(position), elementAt(position + 1), size_t(moved) * size_t(elementSize));
        memmove(ids + position, ids + position + 1, size_t(moved));
        for (int32_t q = position; q < count - 1; ++q)
            idToPosition[ids[q]] = uint8_t(q);
    }
    idToPosition[id] = kNoId;
    --count;
}

// ------------------------------------------------------------------ pool classes

int32_t CIdPoolClass::instanceSize(int32_t capacity) const
{
    return CIdPool::totalSize(capacity, m_element.valueSize);
}

CIdPool* CIdPoolClass::construct(void* storage, int32_t capacity) const
{
    return new (storage) CIdPool(capacity, m_element.valueSize);
}

void CIdPoolClass::checkPool(const CIdPool* pool) const
{
    if (pool->elementSize != m_element.valueSize)
        paFatal("%s: a pool of %d-byte elements is not of this class", m_name, pool->elementSize);
}

void CIdPoolClass::defaultConstruct(void* element) const
{
    if (m_element.defaultConstruct)
        m_element.defaultConstruct(&m_element, element);
    else
        memset(element, 0, size_t(m_element.valueSize));
}

void* CIdPoolClass::get(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    return pool->find(id);
}

void* CIdPoolClass::getPresent(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    void* element = pool->find(id);
    if (!element)
        paFatal("%s: id %d is not in the pool", m_name, id);
    return element;
}

void* CIdPoolClass::acquire(CIdPool* pool, uint8_t id, const CIdManager* manager) const
{
    checkPool(pool);
    if (void* element = pool->find(id))
        return element;
    void* element = pool->insert(id, manager);
    defaultConstruct(element);
    return element;
}

void* CIdPoolClass::alloc(CIdPool* pool, uint8_t id, const CIdManager* manager) const
{
    checkPool(pool);
    void* element = pool->insert(id, manager); // stops on a present id
    defaultConstruct(element);
    return element;
}

void CIdPoolClass::free(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    const int32_t position = pool->positionOf(id);
    if (position >= pool->count)
        paFatal("%s: free of id %d, which is not in the pool", m_name, id);
    if (m_element.release)
        m_element.release(&m_element, pool->elementAt(position));
    pool->removeAt(id, position);
}

void CIdPoolClass::remove(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    if (pool->positionOf(id) < pool->count)
        free(pool, id);
}

uint8_t CIdPoolClass::next(const CIdPool* pool, uint8_t previous) const
{
    // An id removed during the walk has no position left: the walk ends
    // there rather than reading past the pool.
    const int32_t position = previous == kNoId ? 0 : pool->positionOf(previous) + 1;
    return position < pool->count ? pool->positionToId()[position] : kNoId;
}

void CIdPoolClass::clear(CIdPool* pool) const
{
    checkPool(pool);
    if (m_element.release)
        for (int32_t p = 0; p < pool->count; ++p)
            m_element.release(&m_element, pool->elementAt(p));
    pool->clear();
}

// ------------------------------------------------------------------ registry

CIdPoolClassRegistry::~CIdPoolClassRegistry()
{
    for (auto it = m_classes.begin(); it != m_classes.end(); ++it) {
        it->poolClass->~CIdPoolClass();
        paFree(it->poolClass);
    }
}

const CIdPoolClass* CIdPoolClassRegistry::initPoolType(const CIdPoolElementType* element)
{
    bool found;
    const int32_t index = m_classes.insertIntKey(element, &found);
    Slot& slot = m_classes.slotAt(index);
    if (found)
        return slot.poolClass;
    // One block: the class, then its name.
    static const char kSuffix[] = "Pool";
    const size_t nameLength = strlen(element->name);
    const size_t bytes = sizeof(CIdPoolClass) + nameLength + sizeof(kSuffix);
    if (bytes > size_t(INT32_MAX))
        paFatal("id pool class: element name too long");
    void* block = paAlloc(int32_t(bytes));
    if (!block)
        paFatal("id pool class: cannot allocate the class of %s", element->name);
    char* name = static_cast<char*>(block) + sizeof(CIdPoolClass);
    memcpy(name, element->name, nameLength);
    memcpy(name + nameLength, kSuffix, sizeof(kSuffix));
    slot.poolClass = new (block) CIdPoolClass(*element, name);
    return slot.poolClass;
}

const CIdPoolClass* CIdPoolClassRegistry::find(const CIdPoolElementType* element) const
{
    const Slot* slot = m_classes.find(element);
    return slot ? slot->poolClass : nullptr;
}

// ------------------------------------------------------------------ script interface
//
// A pool class is made at run time for a bound element class T: a class
// "<T>Pool" derived from CIdPoolBase whose descriptor constructs pools of T's
// value size, and whose methods push and copy elements through T's
// descriptor. Scripts reach the limits that native callers keep to by design
// (wrong presence, a full pool): here they raise Lua errors.

paLuaClassInfo g_CIdPoolBaseClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdPool, g_CIdPoolRegistration);

namespace {

// One per element class, made by its first InitIdPoolType and kept for the
// life of the process: a userdata's descriptor word may name it, and the
// bridge remembers every native descriptor it has bound. The descriptor comes
// first, so that its callbacks find the rest.
struct LuaPoolClass {
    paLuaClassInfo info;
    CIdPoolElementType element;
    const CIdPoolClass* poolClass;

    const paLuaClassInfo* elementInfo() const { return static_cast<const paLuaClassInfo*>(element.descriptor); }
};
static_assert(offsetof(LuaPoolClass, info) == 0, "the descriptor starts the pool class");

LuaPoolClass* fromInfo(const paLuaClassInfo* info)
{
    return reinterpret_cast<LuaPoolClass*>(const_cast<paLuaClassInfo*>(info));
}

struct LuaPoolClassSlot {
    const paLuaClassInfo* element;
    LuaPoolClass* poolClass;
};

struct LuaPoolClasses {
    CIdPoolClassRegistry registry;
    paHashMap<LuaPoolClassSlot, paPointerKey<const paLuaClassInfo>> byElement;
};

// Never destroyed, like the descriptors it serves.
LuaPoolClasses& luaPoolClasses()
{
    static LuaPoolClasses* classes = new (paAlloc(int32_t(sizeof(LuaPoolClasses)))) LuaPoolClasses();
    return *classes;
}

void defaultConstructElement(const CIdPoolElementType* type, void* value)
{
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(type->descriptor);
    if (info->defaultConstruct)
        info->defaultConstruct(currentLuaState, value);
    else
        memset(value, 0, size_t(type->valueSize));
}

void releaseElement(const CIdPoolElementType* type, void* value)
{
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(type->descriptor);
    if (info->release)
        info->release(info, value);
}

LuaPoolClass* luaPoolClassFor(const paLuaClassInfo* element)
{
    LuaPoolClasses& classes = luaPoolClasses();
    bool found;
    const int32_t index = classes.byElement.insertIntKey(element, &found);
    LuaPoolClassSlot& slot = classes.byElement.slotAt(index);
    if (found)
        return slot.poolClass;
    LuaPoolClass* poolClass = new (paAlloc(int32_t(sizeof(LuaPoolClass)))) LuaPoolClass();
    const int32_t copied = element->poolCopySize;
    poolClass->element = CIdPoolElementType{element->name, copied > 0 ? copied : element->valueSize, defaultConstructElement,
                                            releaseElement, element};
    poolClass->poolClass = classes.registry.initPoolType(&poolClass->element);
    slot.poolClass = poolClass;
    return poolClass;
}

// The capacity argument of a pool constructor, refused when the pool would
// not fit a record.
int32_t checkCapacity(lua_State* L, const LuaPoolClass* poolClass)
{
    const lua_Integer capacity = luaL_checkinteger(L, 2);
    if (capacity < 0 || capacity > INT32_MAX ||
        CIdPool::padded16(CIdPool::kHeaderSize + CIdPool::padded16(capacity * poolClass->element.valueSize) +
                          capacity) > kLuaMaxBlockBytes)
        luaL_error(L, "%s: capacity %d is out of range", poolClass->poolClass->getName(), int(capacity));
    return int32_t(capacity);
}

int poolInstanceSize(lua_State* L, const paLuaClassInfo* info, int)
{
    const LuaPoolClass* poolClass = fromInfo(info);
    return poolClass->poolClass->instanceSize(checkCapacity(L, poolClass));
}

// The userdata owns the pool only once it is built.
void poolConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int)
{
    const int instance = lua_gettop(L);
    const LuaPoolClass* poolClass = fromInfo(info);
    const int32_t capacity = checkCapacity(L, poolClass);
    const paLuaCurrentState current(L);
    poolClass->poolClass->construct(storage, capacity);
    luaMarkInstanceOwned(L, instance);
}

// A header a kernel wrote that does not fit the pool's block releases no
// element: what they own is left rather than read from bytes that are not
// elements.
void poolRelease(const paLuaClassInfo* info, void* value)
{
    const CIdPoolClass* poolClass = fromInfo(info)->poolClass;
    CIdPool* pool = static_cast<CIdPool*>(value);
    if (pool->fits(luaReleasingRoom(), poolClass->getElementType().valueSize))
        poolClass->clear(pool);
    else
        pool->clear();
}

// ---- methods of every pool class (upvalue 1: its LuaPoolClass)
//
// Hand-written, all but count: a pool class is made at run time for an
// element class a script names, so no typed entry can name the element they
// read and push, nor the pool class that clears or iterates.

// What every pool method starts with: its class, self and (from `id`) the id
// argument 2.
struct PoolCall {
    LuaPoolClass* poolClass;
    CIdPool* pool;
    uint8_t id;

    const CIdPoolClass& native() const { return *poolClass->poolClass; }
    const char* name() const { return poolClass->poolClass->getName(); }
    void* find() const { return native().get(pool, id); }
};

PoolCall pool(lua_State* L)
{
    LuaPoolClass* poolClass = static_cast<LuaPoolClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    CIdPool* self = static_cast<CIdPool*>(luaCheckSelf(L, &poolClass->info, 1));
    luaCheckIdPoolRoom(L, 1, self, poolClass->element.valueSize);
    return PoolCall{poolClass, self, kNoId};
}

PoolCall poolAndId(lua_State* L)
{
    PoolCall call = pool(L);
    luaToId(L, 2, call.id);
    return call;
}

int pushElement(lua_State* L, const PoolCall& call, void* element)
{
    const paLuaCurrentState current(L);
    if (!element) {
        lua_pushnil(L);
        return 1;
    }
    const paLuaClassInfo* info = call.poolClass->elementInfo();
    if (const int32_t size = info->poolCopySize) {
        memcpy(newOwnedInstanceUserdata(L, info, size), element, size_t(size));
        return 1;
    }
    return info->push(L, info, element);
}

// Checks the value argument 3 and copies it into the element (none: only checks).
void checkElement(lua_State* L, const PoolCall& call, void* element)
{
    const paLuaClassInfo* info = call.poolClass->elementInfo();
    if (const int32_t size = info->poolCopySize) {
        const void* value = luaCheckClassArgument(L, info, 3);
        if (element)
            memcpy(element, value, size_t(size));
        return;
    }
    info->check(L, info, 3, element);
}

// Copies the value argument 3 into the element.
int storeElement(lua_State* L, const PoolCall& call, void* element)
{
    const paLuaCurrentState current(L);
    checkElement(L, call, element);
    return 0;
}

// Checks what an insertion of an absent id needs, then inserts it with its
// default value. The manager is argument `managerIndex`.
void* insertDefault(lua_State* L, const PoolCall& call, int managerIndex)
{
    luaCheckInsertableId(L, call.id, call.name());
    const CIdManager* manager =
        static_cast<const CIdManager*>(luaCheckClassArgument(L, &g_CIdManagerClassInfo, managerIndex));
    if (call.pool->count >= call.pool->capacity)
        luaL_error(L, "%s is full (capacity %d)", call.name(), call.pool->capacity);
    const paLuaCurrentState current(L);
    return call.native().alloc(call.pool, call.id, manager);
}

int poolGet(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    return pushElement(L, call, call.find());
}

// getInto(id, record): the element copied into a record the script keeps,
// which is returned; nil, the record untouched, when the id has none. A
// script that reads the same ids every frame then makes no garbage.
// Hand-written, as get: the element's class is known only at run time.
int poolGetInto(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    const paLuaClassInfo* info = call.poolClass->elementInfo();
    int32_t size = info->poolCopySize;
    if (!size) {
        // Only classes whose push is a plain copy: their bytes are the value.
        if (info->push != luaPushValueOfSize && info->push != luaPushAlignedValue && info->push != luaPushValue8)
            luaL_error(L, "%s: getInto needs elements copied byte for byte: use get", call.name());
        size = info->valueSize;
    }
    void* record = luaCheckClassArgument(L, info, 3);
    const void* element = call.find();
    if (!element) {
        lua_pushnil(L);
        return 1;
    }
    memcpy(record, element, size_t(size));
    lua_settop(L, 3);
    return 1;
}

int poolSet(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    void* element = call.find();
    if (!element)
        luaL_error(L, "%s: set of an id that is not in the pool", call.name());
    return storeElement(L, call, element);
}

int poolInsert(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    checkElement(L, call, nullptr); // a wrong value changes nothing
    void* element = call.find();
    return storeElement(L, call, element ? element : insertDefault(L, call, 4));
}

int poolAcquire(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    void* element = call.find();
    return pushElement(L, call, element ? element : insertDefault(L, call, 3));
}

int poolAlloc(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    if (call.find())
        luaL_error(L, "%s: alloc of id %d, which is already in the pool", call.name(), int(call.id));
    return pushElement(L, call, insertDefault(L, call, 3));
}

int poolFree(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    if (!call.find())
        luaL_error(L, "%s: free of an id that is not in the pool", call.name());
    const paLuaCurrentState current(L);
    call.native().free(call.pool, call.id);
    return 0;
}

int poolRemove(lua_State* L)
{
    const PoolCall call = poolAndId(L);
    const paLuaCurrentState current(L);
    call.native().remove(call.pool, call.id);
    return 0;
}

// Iterator of iter: (pool, previous id or nil) -> the next id and its element.
int poolNext(lua_State* L)
{
    PoolCall call = poolAndId(L);
    call.id = call.native().next(call.pool, call.id);
    const paLuaCurrentState current(L);
    if (call.id == kNoId) {
        lua_pushnil(L);
        return 1;
    }
    luaPushId(L, &call.id);
    pushElement(L, call, call.pool->find(call.id));
    return 2;
}

int poolIter(lua_State* L)
{
    const PoolCall call = pool(L);
    lua_pushlightuserdata(L, call.poolClass);
    lua_pushcclosure(L, poolNext, 1);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int poolClear(lua_State* L)
{
    const PoolCall call = pool(L);
    const paLuaCurrentState current(L);
    call.native().clear(call.pool);
    return 0;
}

// The count needs no element class: a builder entry of each pool class.
int32_t poolCount(const CIdPool* pool) { return pool->count; }

// The native descriptor of the class table at `index`; "Type not bound"
// when it has none.
const paLuaClassInfo* elementClassArgument(lua_State* L, int index)
{
    const void* info = nullptr;
    bool native = false;
    if (lua_istable(L, index)) {
        lua_pushliteral(L, "__classinfo");
        lua_rawget(L, index);
        info = lua_touserdata(L, -1);
        native = lua_type(L, -1) == LUA_TLIGHTUSERDATA;
        lua_settop(L, -2);
    }
    if (!info)
        luaL_error(L, "Type not bound");
    // Classes declared from Lua have a descriptor but no native values.
    const paLuaClassInfo* element = static_cast<const paLuaClassInfo*>(info);
    if (!native || !element->check || !element->push)
        luaL_error(L, "%s has no native values to keep in a pool", element->name ? element->name : "?");
    // Elements cross as copies: a class that crosses by reference would hand
    // scripts pointers into pool memory, which moves on every insertion and
    // removal and goes with the pool.
    if (element->poolCopySize > 0)
        return element;
    if (element->valueSize <= 0 || element->push == luaPushObjectThunk)
        luaL_error(L, "%s crosses to scripts by reference: a pool keeps only classes copied by value",
                   element->name ? element->name : "?");
    return element;
}

// InitIdPoolType(T); upvalue 1: the registration namespace, which keeps the
// pool class under its name.
// Hand-written: it binds a new class at run time, a closure over the namespace.
int initIdPoolType(lua_State* L)
{
    const paLuaClassInfo* element = elementClassArgument(L, 1);
    if (luaFindBoundType(L, element))
        return 0;
    LuaPoolClass* poolClass = luaPoolClassFor(element);
    paLuaClassInfo* info = &poolClass->info;
    const int top = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    luaBeginClassTable(L, info, poolClass->poolClass->getName(), &g_CIdPoolBaseClassInfo, paLuaClassKind::Pointer);
    info->elementClass = element;
    {
        paLuaClass<CIdPool> pool(L, info, &g_CIdPoolBaseClassInfo);
        pool.ownedConstructor(poolConstruct, 1, poolInstanceSize, poolRelease);
        // A pool is bytes alone when its elements are (its header holds no pointer).
        info->plainRecord = element->plainRecord;
        static const struct {
            const char* name;
            lua_CFunction function;
        } kMethods[] = {
            {"get", poolGet},     {"getInto", poolGetInto}, {"set", poolSet},   {"insert", poolInsert},
            {"acquire", poolAcquire}, {"alloc", poolAlloc},   {"free", poolFree}, {"remove", poolRemove},
            {"iter", poolIter},   {"clear", poolClear},
        };
        // Each a closure over the pool class (upvalue 1).
        for (const auto& method : kMethods) {
            lua_pushlightuserdata(L, poolClass);
            lua_pushcclosure(L, method.function, 1);
            luaRawSetFieldFromTop(L, -2, method.name);
        }
        pool.method("count", &poolCount);
        lua_pushvalue(L, 1);
        luaRawSetFieldFromTop(L, -2, "__subproto");
    }
    lua_settop(L, top);
    luaSetBoundType(L, element, info);
    return 0;
}

void poolBaseCopy(CIdPoolBase* base, lua_State* L, CIdPoolBase* otherBase)
{
    const CIdPool* pool = static_cast<const CIdPool*>(base);
    const CIdPool* other = static_cast<const CIdPool*>(otherBase);
    luaCheckIdPoolRoom(L, 1, pool, -1);
    luaCheckIdPoolRoom(L, 2, other, -1);
    if (other->elementSize != pool->elementSize || other->capacity != pool->capacity)
        luaL_error(L, "cannot copy a pool of %d x %d bytes into one of %d x %d bytes", other->capacity,
                   other->elementSize, pool->capacity, pool->elementSize);
    base->copy(*otherBase);
}

int32_t poolBaseFetchSize(CIdPoolBase* base, lua_State* L)
{
    const CIdPool* pool = static_cast<const CIdPool*>(base);
    luaCheckIdPoolRoom(L, 1, pool, -1);
    return int32_t(pool->statedSize());
}

} // namespace

int64_t luaCheckIdPoolRoom(lua_State* L, int index, const CIdPool* pool, int32_t recordSize)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    const int64_t room = luaInstanceRoom(L, index);
    if (!pool->fits(room, recordSize)) {
        const paLuaClassInfo* info = luaUserdataClass(L, index);
        luaL_error(L, "%s: its header (count %d, capacity %d, %d-byte records) does not fit its %d bytes",
                   info && info->name ? info->name : "id pool", pool->count, pool->capacity, pool->elementSize,
                   int(room));
    }
    return room;
}

void luaRegisterCIdPool(paLuaTableScope& scope)
{
    luaBeginClass<CIdPoolBase>(scope, "CIdPoolBase")
        .method("copy", &poolBaseCopy)
        .method("getFetchSize", &poolBaseFetchSize);
    lua_State* L = scope.state();
    lua_pushvalue(L, -1);
    scope.setClosure(initIdPoolType, "InitIdPoolType", 1);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, luaBoundTypeIndex);
    luaRawSetFieldFromTop(L, -2, "__index");
    lua_setmetatable(L, -2);
    luaRawSetFieldFromTop(L, -2, "CIdPool");
}
