/*
 * Gives game code and Lua scripts one object for reading, deleting or listing saves, pairing a
 * CSaveFileOperation with the buffer that a read fills. The start methods hand over the stored
 * descriptor and return without waiting; the caller polls the status and takes the results once
 * the thread has ended. The operation runs once, so one reader serves one request. After dispose
 * both pointers are null and the methods here answer with false, 0, null or an empty text. The Lua
 * functions at the end wrap these methods.
 */
#include "engine/save/CSaveReader.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/save/CISaveable.h"
#include "engine/save/CSaveFileOperation.h"

CSaveReader::CSaveReader(const CSaveDescriptor& descriptor, int32_t capacity, paAssetManager* /*assets*/)
    : m_descriptor(descriptor), m_capacity(capacity < 0 ? 0 : capacity), m_operation(CSaveFileOperation::create())
{
    m_descriptor.iconFilename = paString();
    // Without a buffer a read ends with kFailed, while deleting and listing still work. A negative
    // capacity counts as 0.
    if (m_capacity > 0)
        m_buffer = new CDataBuffer(m_capacity);
}

CSaveReader::~CSaveReader()
{
    dispose();
}

void CSaveReader::dispose()
{
    if (m_operation) {
        // The thread may be filling the buffer: it ends before the buffer goes.
        m_operation->waitForThread();
        // Other holders may keep the operation alive past this drop, so its destructor cannot be
        // relied on to join the thread before the buffer is deleted; hence the explicit wait
        // above.
        m_operation->drop();
        m_operation = nullptr;
    }
    delete m_buffer;
    m_buffer = nullptr;
}

bool CSaveReader::isRunning() const
{
    return m_operation && m_operation->getStatus() == CSaveFileOperation::kRunning;
}

bool CSaveReader::read()
{
    // True means only that the request was accepted; it may already have ended with kFailed. The
    // worker writes straight into the memory of m_buffer.
    return m_operation && m_operation->startRead(m_descriptor, m_buffer ? m_buffer->data : nullptr,
                                                 m_buffer ? m_buffer->size : 0);
}

bool CSaveReader::deleteSave()
{
    return m_operation && m_operation->startDelete(m_descriptor);
}

bool CSaveReader::listDelete()
{
    return m_operation && m_operation->markDone();
}

bool CSaveReader::generateFileList()
{
    return m_operation && m_operation->startListing(m_descriptor);
}

int32_t CSaveReader::getOperationStatus() const
{
    return m_operation ? m_operation->getStatus() : 0;
}

int32_t CSaveReader::getEntryCount() const
{
    return m_operation ? m_operation->getEntryCount() : 0;
}

bool CSaveReader::getEntry(int32_t index, CSaveListEntry* entry) const
{
    return m_operation && m_operation->getEntry(index, entry);
}

const char* CSaveReader::getNextFreeName() const
{
    return m_operation ? m_operation->getNextFreeName() : "";
}

const char* CSaveReader::getLoadedFilename() const
{
    return m_operation ? m_operation->getSaveName() : "";
}

CDataBuffer* CSaveReader::takeBuffer()
{
    if (isRunning())
        return nullptr;
    // Ownership passes to the caller, so dispose no longer frees the buffer. A second call, or one
    // on a reader made with capacity 0, gives null, and assignData then returns false.
    CDataBuffer* buffer = m_buffer;
    m_buffer = nullptr;
    return buffer;
}

bool CSaveReader::assignData(CISaveable& saveable)
{
    return m_buffer && !isRunning() && saveable.processSavedData(m_buffer);
}

// ---------------------------------------------------------------- Lua class "CSaveReader"

namespace {

// What scripts may not do to a reader that was disposed or whose thread is
// still filling its buffer and entries.
void requireEnded(lua_State* L, const CSaveReader& reader, const char* member)
{
    // luaL_error does not return, so code after a call to requireEnded can rely on a reader that
    // is neither disposed nor running. A reader that was never started passes too.
    if (reader.isDisposed())
        luaL_error(L, "CSaveReader.%s: the reader was disposed", member);
    if (reader.isRunning())
        luaL_error(L, "CSaveReader.%s: the operation is still running (wait until its task is complete)", member);
}

void constructReader(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    // The arguments are checked before the object is built, so a bad one raises its error while
    // nothing needs destroying. The instance is marked as owned only after construction.
    CSaveDescriptor& descriptor = *luaCheckArgument<CSaveDescriptor*>(L, 2);
    const int32_t capacity = luaCheckArgument<paLuaSize<1>>(L, 3);
    paAssetManager* assets = luaCheckArgument<paLuaOptional<paAssetManager*>>(L, 4).value;
    const paLuaCurrentState current(L);
    ::new (storage) CSaveReader(descriptor, capacity, assets);
    luaMarkInstanceOwned(L, instance);
}

// The string names nothing; it is checked as the one argument scripts pass.
void startRead(CSaveReader& reader, paLuaOptional<const char*>) { reader.read(); }
// The result is dropped, as in startRead: on a disposed reader, or one that already ran a request,
// the call does nothing.
void startDelete(CSaveReader& reader) { reader.deleteSave(); }
void markListDeleted(CSaveReader& reader) { reader.listDelete(); }
void startListing(CSaveReader& reader) { reader.generateFileList(); }

// The entries as tables ("fileName", "subTitle", "description",
// "privateData", "valid", "saveTime"), the next free name, 0 and false.
std::tuple<paLuaTable, const char*, int32_t, bool> existingSaveData(CSaveReader& reader, lua_State* L)
{
    requireEnded(L, reader, "getExistingSaveData");
    const int32_t count = reader.getEntryCount();
    paLuaTable entries;
    paLuaTable::create(entries, L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        CSaveListEntry entry;
        reader.getEntry(i, &entry);
        // Each lua_setfield pops the value just pushed, which leaves the entry's table on top for
        // the next field and finally for lua_rawseti, which pops it.
        lua_createtable(L, 0, 6);
        luaPushValue(L, entry.fileName);
        lua_setfield(L, -2, "fileName");
        luaPushValue(L, entry.subTitle);
        lua_setfield(L, -2, "subTitle");
        luaPushValue(L, entry.description);
        lua_setfield(L, -2, "description");
        luaPushValue(L, entry.privateData);
        lua_setfield(L, -2, "privateData");
        lua_pushboolean(L, entry.valid);
        lua_setfield(L, -2, "valid");
        luaPushValue(L, UTCTime{entry.saveTime});
        lua_setfield(L, -2, "saveTime");
        // Lua arrays start at 1, so entry 0 goes to key 1.
        lua_rawseti(L, entries.index(), i + 1);
    }
    return {entries, reader.getNextFreeName(), reader.getListingValue(), reader.getListingFlag()};
}

bool assignData(CSaveReader& reader, CISaveable* saveable, lua_State* L)
{
    requireEnded(L, reader, "assignData");
    return reader.assignData(*saveable);
}

const char* loadedFilename(CSaveReader& reader, lua_State* L)
{
    requireEnded(L, reader, "getLoadedFilename");
    return reader.getLoadedFilename();
}

} // namespace

paLuaClassInfo g_CSaveReaderClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSaveReader, g_CSaveReaderRegistration);

void luaRegisterCSaveReader(paLuaTableScope& scope)
{
    // The classes that the constructor and assignData take as arguments are registered ahead of
    // the reader's own.
    luaRunClassRegistration(scope, g_CSaveDescriptorRegistration);
    luaRunClassRegistration(scope, g_CISaveableRegistration);
    luaRunClassRegistration(scope, g_CAssetManagerRegistration); // the argument scripts pass along
    luaBeginClass<CSaveReader>(scope, "CSaveReader")
        .ownedConstructor(constructReader, 3)
        .method("read", startRead)
        .method("delete", startDelete)
        .method("listDelete", markListDeleted)
        .method("generateFileList", startListing)
        .method("getExistingSaveData", existingSaveData)
        .method("assignData", assignData)
        .method("getLoadedFilename", loadedFilename)
        .method("dispose", &CSaveReader::dispose);
}
