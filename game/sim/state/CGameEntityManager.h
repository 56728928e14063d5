#pragma once
// One simulation state: a single 16-byte-aligned block of plain records that
// scripts allocate by name, so that a whole state copies as bytes (the solid
// state, the tentative state and the snapshot), and beside it a reference
// map of counted objects keyed by CGuid, in which every copy of a state holds
// its own reference.
//
// Offsets are stable for a state and all its copies; addresses are not:
// every allocation moves the block. Lua values that point into a block die
// when the block moves or goes (a script that kept one gets the argument
// error). The layout (names, allocation records, decorated classes) is shared
// by a state and its copies and is complete before the first copy is made.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CGameStateHashResult;
class CIdPool;
class CGameEntityManager;
class paDescribable;
PA_LUA_CLASS(CGameEntityManager, g_CGameEntityManagerClassInfo);

// The value part of a reference: the counted object (one reference per
// state), how to push its Lua value (may be null) and how to describe it
// (may be null).
struct CGameEntityReference {
    paLuaRefCountedHandle* object = nullptr;
    paLuaObjectHandle* pushable = nullptr;
    paDescribable* describable = nullptr;
};

class CGameEntityManager : public paLuaObjectHandle {
public:
    // One named allocation, in allocation order.
    struct Allocation {
        uint32_t offset;
        uint32_t size;
        uint32_t nameHash;
    };

    CGameEntityManager();
    ~CGameEntityManager() override;

    // A byte copy of the block with one more reference on every object;
    // isSolid as in the source. The layout is shared.
    static CGameEntityManager* copy(const CGameEntityManager& source);
    // A copy that is not solid.
    static CGameEntityManager* clone(const CGameEntityManager& source);

    // Grows the block by size rounded up to 16 (new bytes zero) and returns
    // the new member's offset. A name finds the member from now on (a second
    // member of the same name replaces the first in the name map). Allocating
    // once the layout is shared with a copy, a name whose hash is the map's
    // empty key or a block beyond 2 GB are fatal; scripts are checked first.
    uint32_t allocate(uint32_t size, const char* name);
    // The member's bytes in the current block, or null for a name never allocated.
    void* findNamed(const char* name) const;
    // The named member when its allocation holds at least size bytes, else
    // null: a record read by its name never reaches past its member.
    void* findNamedRecord(const char* name, int32_t size) const;
    // The named member as an id pool of elementSize-byte records, or null
    // when it is not one whose header fits its allocation: its bytes never
    // steer a read or a write.
    CIdPool* findPool(const char* name, int32_t elementSize) const;
    uint8_t* data() const { return m_block; }
    uint32_t size() const { return m_blockSize; }

    // The entry's value part, or null when the guid has none.
    const CGameEntityReference* findReference(const CGuid& guid) const;
    // Inserts or replaces the entry and takes one reference on the object; a
    // replaced entry's object loses the reference this state held on it.
    void addReference(const CGuid& guid, paLuaRefCountedHandle* object, paLuaObjectHandle* pushable,
                      paDescribable* describable);
    // Drops this state's reference and erases the entry; no entry, nothing.
    void releaseReference(const CGuid& guid);
    int32_t referenceCount() const { return m_references.getCount(); }
    // Pushes the pushable's value and answers its `__type_id`; a value
    // without one is a fatal error (native callers check script values first
    // with hasSerialisableTypeId).
    static int32_t requireSerialisable(lua_State* L, paLuaObjectHandle* pushable);
    static bool hasSerialisableTypeId(lua_State* L, paLuaObjectHandle* pushable);

    // A new result (hash 0, empty lists with room for every named member
    // and every reference); the caller owns it.
    CGameStateHashResult* computeHash() const;

    bool isSolid() const { return m_isSolid; }
    void setSolid(bool solid) { m_isSolid = solid; }
    // A state a simulation owns is destroyed only by it.
    bool isOwnedBySimulation() const { return m_ownedBySimulation; }
    void setOwnedBySimulation(bool owned) { m_ownedBySimulation = owned; }
    // Whether members may still be allocated (no copy shares the layout).
    bool layoutIsShared() const;

    const paGrowArray<Allocation>& allocations() const;
    // What allocFromGameState built at an offset: the record's class and size
    // in bytes. Scripts see a member only as the class it was built as.
    void recordBuilt(uint32_t offset, const paLuaClassInfo* info, uint32_t size);
    // The class built at offset (its size through `size`), or null when no
    // record starts there.
    const paLuaClassInfo* builtClass(uint32_t offset, uint32_t* size) const;
    // The class recorded for a decorated offset, or null.
    const paLuaClassInfo* decoratedClass(uint32_t offset) const;
    void recordDecoration(uint32_t offset, const paLuaClassInfo* info);

    // FNV-1a of a member's name (its key in the name map).
    static uint32_t nameHash(const char* name);
    static constexpr uint32_t kEmptyNameKey = 0xFFFFFFFFu;

    const paLuaRef& metatable() const { return m_metatable; }
    void setMetatableRef(lua_State* L, int index);
    const paLuaRef& config() const { return m_config; }
    // None clears it.
    void setConfig(const paLuaRef& value);

    // The table given to setMetatable (else the class's own), and always this
    // class's descriptor: the class comes from the native side, never from
    // the table, which a script can edit after setMetatable checked it.
    const paLuaClassInfo* pushClassTable(lua_State* L) override;

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

    struct ReferenceSlot {
        uint64_t guid;
        CGameEntityReference value;
    };
    struct GuidKey {
        using Type = uint64_t;
        static constexpr bool kStrings = false;
        static uint32_t hash(const void* key);
        static Type defaultEmpty() { return 0; }
    };
    using ReferenceMap = paHashMap<ReferenceSlot, GuidKey>;
    const ReferenceMap& references() const { return m_references; }

    struct Layout;

private:
    // Lua values pointing into the current block stop pointing at it.
    void forgetBlockPointers() const;

    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    paLuaRef m_metatable;
    paLuaRef m_config;
    ReferenceMap m_references;
    Layout* m_layout;
    bool m_isSolid = false;
    bool m_ownedBySimulation = false;
};

extern int32_t g_CGameEntityManagerRegistration;
void luaRegisterCGameEntityManager(paLuaTableScope& scope);
