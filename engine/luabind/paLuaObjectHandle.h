#pragma once
// Native objects that keep one Lua value for their whole life. The value sits
// in a slot of the weak or the strong handle table; destroying the object
// kills the value (its native pointer becomes null) so later use from Lua
// fails the class check instead of touching freed memory.
#include "engine/core/base/paReleasable.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class paLuaTable;

class paLuaObjectHandle {
public:
    static constexpr uint16_t kNoSlot = 0xFFFF;
    static constexpr uint8_t kWeakTable = 0;
    static constexpr uint8_t kStrongTable = 1;
    static constexpr int kSlotCount = 8000;

    // Plain handles start strong: the collector never deletes them (one a
    // script made is the script's: giveToScript).
    explicit paLuaObjectHandle(void* nativePointer) : m_nativePointer(nativePointer) {}
    paLuaObjectHandle(const paLuaObjectHandle&) = delete;
    paLuaObjectHandle& operator=(const paLuaObjectHandle&) = delete;
    virtual ~paLuaObjectHandle();

    // Pushes the object's Lua value, creating it on first use.
    virtual void push(lua_State* L);
    // Pushes the class table of the object's most derived bound class and
    // returns that class's descriptor (see luaPushHandleClassTable).
    virtual const paLuaClassInfo* pushClassTable(lua_State* L) = 0;

    // Makes the value on top of the stack the object's Lua value (it stays on the stack).
    void adoptTop(lua_State* L);
    // Makes the table the object's Lua value and gives it a `__cinstance`.
    void bindToTable(const paLuaTable& table, const paLuaClassInfo* info);
    // Moves the value to the weak (0) or strong (1) table.
    void setTable(uint8_t table);
    // A plain handle a script's call just made, with no native owner, is
    // the script's: its value goes to the weak table, so that the collector
    // deletes it once the script drops it (as the script's dispose would).
    // A native owner that takes it over later makes it strong again
    // (setTable(kStrongTable)). Not for counted handles, which keep their
    // own table.
    void giveToScript() { setTable(kWeakTable); }
    // The collection path: frees the slot; a weak object is deleted.
    void releaseSlot();
    // `afterConstruct` slot: the new userdata on top becomes the object's value.
    static void adoptTopCallback(lua_State* L, const paLuaClassInfo* info, void* object);

    uint16_t slot() const { return m_slot; }
    uint8_t table() const { return m_table; }

    // Objects are deleted through the virtual destructor by the collector, so
    // their memory comes from the engine's allocator.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* block);

protected:
    paLuaObjectHandle(void* nativePointer, uint8_t table) : m_nativePointer(nativePointer), m_table(table) {}

private:
    void* m_nativePointer;
    void* m_userdata = nullptr; // block of the userdata that carries the native pointer
    uint16_t m_slot = kNoSlot;
    uint8_t m_table = kStrongTable;
};

// A handle whose Lua value is strong while native holders keep the object
// and weak once they let go; the collector then deletes it.
class paLuaRefCountedHandle : public paLuaObjectHandle, public paReleasable {
public:
    explicit paLuaRefCountedHandle(void* nativePointer) : paLuaObjectHandle(nativePointer, kWeakTable) {}

    void addRef() override;
    // True when the object has no Lua value, so the caller may destroy it now.
    bool release() override;
    void destroy() override;

    // The holders' count: taking the object, a holder calls addRef at 0 and
    // adds one; dropping it, at 0 it calls release and, on true, destroy.
    void hold();
    void drop();
    int32_t useCount() const { return m_useCount; }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    int32_t m_useCount = 0;
};

// Creates the weak and strong handle tables on a state and resets the slots.
void luaCreateHandleTables(lua_State* L);
// Pushes nil for null, else the handle's value; returns 1.
int luaPushObjectHandle(lua_State* L, paLuaObjectHandle* handle);
// `push` slot of handle classes: the value is the object, whose handle comes first.
int luaPushObjectHandleCallback(lua_State* L, const paLuaClassInfo* info, const void* object);
// `__gc` of handle classes.
int luaGcReleasePooledHandle(lua_State* L);
// For pushClassTable: pushes the descriptor's class table and returns it.
const paLuaClassInfo* luaPushHandleClassTable(lua_State* L, const paLuaClassInfo* info);

// A script's `dispose` of a plain handle: one a native owner holds (its
// value strong) is the owner's to end, so the script meets a Lua error
// naming the class; one that is the script's is deleted.
void luaDisposeScriptHandle(lua_State* L, paLuaObjectHandle* handle, const char* className);

int luaSharedSlotsInUse();
int luaSharedSlotsPeak();

// The usual pushClassTable of a bound handle class C with descriptor D:
//     PA_LUA_HANDLE_CLASS_TABLE(D)
#define PA_LUA_HANDLE_CLASS_TABLE(descriptor)                              \
    const paLuaClassInfo* pushClassTable(lua_State* L) override            \
    {                                                                      \
        return luaPushHandleClassTable(L, &descriptor);                    \
    }
