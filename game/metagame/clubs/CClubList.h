#pragma once
// A named, ordered list of club ids: a group the menus offer teams from, or
// the clubs of one of the career's competitions. A plain record (name, then
// a fixed list of 200 one-byte ids); copying one is a byte copy. An id may
// appear more than once.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CClubList {
    static constexpr int32_t NAME_MAX_LENGTH = 24;
    static constexpr int32_t kCapacity = 200;

    char name[NAME_MAX_LENGTH + 1] = {};
    int32_t count = 0;
    int32_t capacity = kCapacity;
    uint32_t reserved[2] = {};
    uint8_t ids[kCapacity] = {};

    int32_t getCount() const { return count >= 0 && count <= kCapacity ? count : 0; }
    int32_t canAddCount() const { return kCapacity - getCount(); }
    void clear() { count = 0; }
    // False (nothing added) when the list is full.
    bool add(uint8_t id);
    // Appends the other list's ids in order; false (nothing added) when they
    // do not all fit.
    bool append(const CClubList& other);
    bool contains(uint8_t id) const { return indexOf(id) >= 0; }
    // The first position of the id, -1 when the list lacks it.
    int32_t indexOf(uint8_t id) const;
    // Removes the first occurrence; later ids move down one place.
    void remove(uint8_t id);
    // Replaces the first occurrence of oldId; answers its position, -1 (no
    // change) when the list lacks it.
    int32_t replace(uint8_t oldId, uint8_t newId);
    // Stores at most 24 bytes of text and zero-fills the rest of the field.
    void setName(const char* text);

    // "name" (25), "listCount" (2, big-endian) and "list" (200, of which
    // the first listCount bytes are written).
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // An absent "name" or "list" keeps what the list held; a stored list
    // gives min("listCount", 200) ids. False when a stored field lies
    // outside its bytes.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(std::is_trivially_copyable_v<CClubList>, "club lists are copied as bytes");

PA_LUA_CLASS(CClubList, g_CClubListClassInfo);
extern int32_t g_CClubListRegistration;
// "CClubList" (owned copies through clone): set, clone, append, name,
// count, canAddCount, clear, add, contains, delete, replace, getId(1-based),
// iterIds, list[i] (nil beyond the count), NAME_MAX_LENGTH. Ids from
// scripts are cut to their low byte; adding past 200 ids is a Lua error.
void luaRegisterCClubList(paLuaTableScope& scope);
