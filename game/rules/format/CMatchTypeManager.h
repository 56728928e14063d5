#pragma once
// The match formats the front end offers and the user edits: up to 100
// match types in list order, loaded from "defaultdata/matchtypes"; the
// profile keeps the user's copy. A plain record: copying one is a byte copy.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/format/CMatchType.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

class CMatchTypeManager {
public:
    static constexpr int32_t kCapacity = 100;
    static constexpr const char* kDefaultsFile = "matchtypes";

    CMatchTypeManager() = default;

    int32_t getCount() const { return m_count >= 0 && m_count <= kCapacity ? m_count : 0; }
    int32_t canCreateCount() const { return kCapacity - getCount(); }
    void clear() { m_count = 0; }
    // Index 0 to count - 1; null outside.
    CMatchType* get(int32_t index) { return index >= 0 && index < getCount() ? &m_types[index] : nullptr; }
    // Appends a copy; its index, -1 when the list is full.
    int32_t add(const CMatchType& type);
    // Removes the entry; later ones move down one place.
    void remove(int32_t index);
    // The first entry whose name equals the text (byte for byte, as a match
    // type holds at most 24 bytes of it), -1 when none.
    int32_t indexOf(const char* name) const;

    // "matchTypesCount" (2) and "matchTypes" (the match type layout's
    // header, then room for 100 entries).
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // A stored "matchTypes" replaces the list with min("matchTypesCount",
    // 100) entries; entries that fail to read are left out. False when a
    // stored field or entry lies outside its bytes or an entry is unusable.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // An older profile's form at the position, inside size bytes: the
    // layout's header, one count byte, the entries; appended to the list
    // while there is room. False when it does not fit its bytes.
    bool readOlderKeyed(const CDataBuffer* buffer, int32_t position, uint32_t size);
    // Every entry marked valid online and not user-made, then written as the
    // editor copy; false (logged) when that fails.
    bool saveDefaults(paFileSystem* files);
    // A missing file is fatal; a damaged one is logged and answers false.
    bool loadDefaults(paFileSystem* files);

private:
    int32_t m_count = 0;
    // The fixed list's header as the record lays it out.
    [[maybe_unused]] int32_t m_capacity = kCapacity;
    [[maybe_unused]] uint32_t m_reserved[2] = {};
    CMatchType m_types[kCapacity];
};
static_assert(std::is_trivially_copyable_v<CMatchTypeManager>, "the match type manager is copied as bytes");

PA_LUA_CLASS(CMatchTypeManager, g_CMatchTypeManagerClassInfo);
extern int32_t g_CMatchTypeManagerRegistration;
// "CMatchTypeManager" (constructible): loadDefaults/saveDefaults(engine),
// getByName(name) and getIndexOf(name) (nil when none), get(position),
// add(match type) -> position, delete(position), count, canCreateCount.
// Match types come back as views into the manager; positions outside the
// list and adding to a full one are Lua errors.
void luaRegisterCMatchTypeManager(paLuaTableScope& scope);
