/*
 * Writes one buffer through a CSaveFileOperation and binds that to Lua. The constructor copies the
 * descriptor but keeps only a pointer to the buffer, begin passes the buffer's raw bytes to the
 * operation, and dispose waits for the thread before it frees anything. From Lua, the constructor
 * first makes a buffer that belongs to the writer, either by moving the script's bytes or by
 * copying them.
 */
#include "engine/save/CSaveWriter.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/save/CSaveFileOperation.h"

#include <cstring>

CSaveWriter::CSaveWriter(const CSaveDescriptor& descriptor, CDataBuffer* buffer, bool ownsBuffer,
                         paAssetManager* /*assets*/)
    : m_descriptor(descriptor), m_buffer(buffer), m_ownsBuffer(ownsBuffer), m_operation(CSaveFileOperation::create())
{
    // Clears the icon name in the writer's own copy; the caller's descriptor stays as it was.
    m_descriptor.iconFilename = paString();
}

CSaveWriter::~CSaveWriter()
{
    dispose();
}

bool CSaveWriter::begin()
{
    // A null buffer is passed on as null data of size 0.
    return m_operation &&
           m_operation->startWrite(m_descriptor, m_buffer ? m_buffer->data : nullptr, m_buffer ? m_buffer->size : 0);
}

void CSaveWriter::dispose()
{
    // Null after the first call, so the destructor may follow an explicit dispose without dropping
    // the operation twice.
    if (m_operation) {
        // The thread may be reading the buffer: it ends before the buffer goes.
        m_operation->waitForThread();
        m_operation->drop();
        m_operation = nullptr;
    }
    if (m_ownsBuffer)
        delete m_buffer;
    // Cleared together with the flag, so that a second dispose has nothing to delete.
    m_buffer = nullptr;
    m_ownsBuffer = false;
}

// ---------------------------------------------------------------- Lua class "CSaveWriter"

namespace {

// Whether the object lives inside the userdata at `index`: a buffer the
// script made, which its userdata owns.
bool insideUserdata(lua_State* L, int index, const void* object)
{
    // Compares addresses: an object stored within the userdata block passes, while one that the
    // userdata merely points to lies elsewhere and fails, and so gets copied.
    const char* block = static_cast<const char*>(lua_touserdata(L, index));
    const char* at = static_cast<const char*>(object);
    return block && at >= block && at < block + lua_objlen(L, index);
}

// The buffer the writer will own: the script's own, taken from its userdata
// (which dies, so the bytes are freed once), or else a copy.
CDataBuffer* bufferForWriter(lua_State* L, int index, CDataBuffer* given, bool handOver)
{
    CDataBuffer* owned = new CDataBuffer(0);
    if (handOver && insideUserdata(L, index, given)) {
        owned->data = given->data;
        owned->size = given->size;
        owned->capacity = given->capacity;
        // Emptied before the finalizer runs, so that it cannot free the bytes that now belong to
        // the writer.
        given->data = nullptr;
        given->size = given->capacity = 0;
        // Calls the finalizer by hand, so the script's value ends now and not at some later
        // collection.
        if (luaL_getmetafield(L, index, "__gc")) {
            lua_pushvalue(L, index);
            lua_call(L, 1, 0);
        }
        return owned;
    }
    delete owned;
    owned = new CDataBuffer(given->size);
    // Copies the used size and not the capacity; an empty buffer skips the copy.
    if (given->size > 0)
        memcpy(owned->data, given->data, size_t(given->size));
    return owned;
}

void constructWriter(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // The index is taken before anything else is pushed, because luaMarkInstanceOwned needs it at
    // the end.
    const int instance = lua_gettop(L);
    CSaveDescriptor& descriptor = *luaCheckArgument<CSaveDescriptor*>(L, 2);
    CDataBuffer* given = luaCheckArgument<CDataBuffer*>(L, 3);
    const bool handOver = lua_toboolean(L, 4) != 0;
    paAssetManager* assets = luaCheckArgument<paLuaOptional<paAssetManager*>>(L, 5).value;
    const paLuaCurrentState current(L);
    CDataBuffer* buffer = bufferForWriter(L, 3, given, handOver);
    ::new (storage) CSaveWriter(descriptor, buffer, true, assets);
    luaMarkInstanceOwned(L, instance);
}

void startWrite(CSaveWriter& writer, lua_State* L)
{
    // The answer of begin is dropped below, so a script that begins twice gets no error from the
    // second call.
    if (writer.isDisposed())
        luaL_error(L, "CSaveWriter.begin: the writer was disposed");
    writer.begin();
}

} // namespace

paLuaClassInfo g_CSaveWriterClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSaveWriter, g_CSaveWriterRegistration);

void luaRegisterCSaveWriter(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSaveDescriptorRegistration);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaRunClassRegistration(scope, g_CAssetManagerRegistration); // the argument scripts pass along
    luaBeginClass<CSaveWriter>(scope, "CSaveWriter")
        .ownedConstructor(constructWriter, 4)
        .method("begin", startWrite)
        .method("dispose", &CSaveWriter::dispose);
}
