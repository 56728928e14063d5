#include "game/fielding/knowledge/CKnowledgeBuffer.h"

#include "engine/core/jobs/paJob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <new>

paLuaClassInfo g_CKnowledgeBufferClassInfo;
PA_LUA_REGISTRATION(luaRegisterCKnowledgeBuffer, g_CKnowledgeBufferRegistration);

namespace {

static_assert(CKnowledgeBuffer::totalSize(0) == 128 && CKnowledgeBuffer::totalSize(112) == 128 &&
                  CKnowledgeBuffer::totalSize(113) == 256 &&
                  CKnowledgeBuffer::totalSize(CKnowledgeBuffer::kMaxCapacity) <= kLuaMaxBlockBytes,
              "the knowledge buffer's size rule");

int32_t capacityArgument(lua_State* L)
{
    const lua_Integer capacity = luaL_checkinteger(L, 2);
    if (capacity < 0 || capacity > CKnowledgeBuffer::kMaxCapacity)
        luaRaiseOutOfRange(L, "CKnowledgeBuffer: capacity", int64_t(capacity), 0, CKnowledgeBuffer::kMaxCapacity);
    return int32_t(capacity);
}

int bufferInstanceSize(lua_State* L, const paLuaClassInfo*, int)
{
    return CKnowledgeBuffer::totalSize(capacityArgument(L));
}

// The userdata owns the buffer only once it is built.
void bufferConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const int32_t capacity = capacityArgument(L);
    auto* buffer = ::new (storage) CKnowledgeBuffer(capacity);
    memset(buffer->data(), 0, size_t(CKnowledgeBuffer::totalSize(capacity) - CKnowledgeBuffer::kHeaderSize));
    luaMarkInstanceOwned(L, instance);
}

// The capacity of the buffer at `index` once its header is checked against
// the block it lives in: a kernel that took the buffer as an output may have
// written any header.
int32_t checkedCapacity(lua_State* L, int index, const CKnowledgeBuffer& buffer)
{
    const int64_t block = luaInlineInstanceBytes(L, index);
    if (buffer.capacity < 0 || buffer.capacity > CKnowledgeBuffer::kMaxCapacity || buffer.used < 0 ||
        buffer.used > buffer.capacity || CKnowledgeBuffer::totalSize(buffer.capacity) > block)
        luaL_error(L, "CKnowledgeBuffer: its header (used %d, capacity %d) does not fit its %d bytes", buffer.used,
                   buffer.capacity, int(block));
    return buffer.capacity;
}

int32_t bufferFetchSize(CKnowledgeBuffer* buffer, lua_State* L)
{
    return CKnowledgeBuffer::totalSize(checkedCapacity(L, 1, *buffer));
}

void bufferCopy(CKnowledgeBuffer* buffer, lua_State* L, CKnowledgeBuffer* source)
{
    const int32_t capacity = checkedCapacity(L, 1, *buffer);
    if (checkedCapacity(L, 2, *source) != capacity)
        luaL_error(L, "CKnowledgeBuffer: copy from a buffer of capacity %d into one of capacity %d", source->capacity,
                   capacity);
    if (source != buffer)
        memcpy(static_cast<void*>(buffer), source, size_t(CKnowledgeBuffer::totalSize(capacity)));
}

// The descriptor of the class table at `index` when its records can lie in a
// buffer: plain value records, which a copy of the buffer copies whole.
const paLuaClassInfo* placeableClass(lua_State* L, int index)
{
    const paLuaClassInfo* info = luaClassTableDescriptor(L, index);
    if (!info)
        luaL_error(L, "CKnowledgeBuffer: a bound class table expected");
    if (!info->plainRecord || info->check != luaCheckValueOfSize || !info->instanceSize || !info->construct ||
        !info->afterConstruct)
        luaL_error(L, "CKnowledgeBuffer: %s does not make plain value records", info->name);
    return info;
}

// Puts the class table (upvalue `classUpvalue`) below the proxy's arguments,
// where constructors read them from (index 2 on), with the nils of missing
// ones; returns the number of arguments given.
int arrangeConstructorArguments(lua_State* L, const paLuaClassInfo* info, int classUpvalue)
{
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(classUpvalue));
    lua_insert(L, 1);
    if (info->argumentCount > n)
        lua_settop(L, info->argumentCount + 1);
    return n;
}

int64_t roomOf(int size)
{
    return (int64_t(size) + 15) & ~int64_t(15);
}

// Hand-written: a closure over the class table (upvalue 1), called with any
// number of another class's constructor arguments, which no builder entry forwards.
int sizeProxy(lua_State* L)
{
    const paLuaClassInfo* info = placeableClass(L, lua_upvalueindex(1));
    const int n = arrangeConstructorArguments(L, info, 1);
    lua_pushinteger(L, lua_Integer(roomOf(info->instanceSize(L, info, n))));
    return 1;
}

// Hand-written: a closure over the buffer (upvalue 1) and the class table
// (upvalue 2), called with any number of another class's constructor
// arguments, which no builder entry forwards.
int constructorProxy(lua_State* L)
{
    const paLuaClassInfo* info = placeableClass(L, lua_upvalueindex(2));
    const int n = arrangeConstructorArguments(L, info, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    const int owner = lua_gettop(L);
    auto* buffer = static_cast<CKnowledgeBuffer*>(luaCheckClassArgument(L, &g_CKnowledgeBufferClassInfo, owner));
    const int size = info->instanceSize(L, info, n);
    luaCheckStillLive(L, &g_CKnowledgeBufferClassInfo, owner, buffer);
    const int32_t capacity = checkedCapacity(L, owner, *buffer);
    const int64_t left = int64_t(capacity) - buffer->used;
    const int64_t room = roomOf(size);
    if (size < 0 || room > left)
        luaL_error(L, "CKnowledgeBuffer: a %s of %d bytes does not fit: %d bytes left", info->name, int(room),
                   int(left));
    const int32_t offset = buffer->used;
    uint8_t* record = buffer->data() + offset;
    memset(record, 0, size_t(room));
    luaBuildRecordAt(L, info, record, n);
    // The constructor may have run script code that ended the buffer or
    // copied another over it.
    luaCheckStillLive(L, &g_CKnowledgeBufferClassInfo, owner, buffer);
    if (buffer->used != offset || buffer->capacity != capacity)
        luaL_error(L, "CKnowledgeBuffer: the buffer changed while a %s was placed in it", info->name);
    buffer->used = offset + int32_t(room);
    newPointerUserdata(L, record, info, 0);
    luaKeepOwnerAlive(L, owner);
    return 1;
}

paLuaPushed createSizeFnProxy(lua_State* L, paLuaClassTable<> recordClass)
{
    placeableClass(L, recordClass.index);
    lua_pushvalue(L, recordClass.index);
    lua_pushcclosure(L, sizeProxy, 1);
    return paLuaPushed{1};
}

paLuaPushed createConstructorFnProxy(CKnowledgeBuffer*, lua_State* L, paLuaClassTable<> recordClass)
{
    placeableClass(L, recordClass.index);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, recordClass.index);
    lua_pushcclosure(L, constructorProxy, 2);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCKnowledgeBuffer(paLuaTableScope& scope)
{
    luaBeginClass<CKnowledgeBuffer>(scope, "CKnowledgeBuffer")
        .ownedConstructor(bufferConstruct, 1, bufferInstanceSize)
        .readOnlyField("used", &CKnowledgeBuffer::used)
        .readOnlyField("capacity", &CKnowledgeBuffer::capacity)
        .method("getFetchSize", &bufferFetchSize)
        .method("copy", &bufferCopy)
        .function("createSizeFnProxy", &createSizeFnProxy)
        .method("createConstructorFnProxy", &createConstructorFnProxy);
}
