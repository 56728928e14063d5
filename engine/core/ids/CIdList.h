#pragma once
// A fixed-capacity list of 8-bit ids kept sorted by (order key, id) of its
// id manager; a fetch record that job kernels read by its byte layout. The
// record holds no reference to its manager: lists are state, copied and
// hashed as bytes, so an address there would differ between machines. The
// manager is handed to each insertion; a script's list keeps its manager's
// value beside the record.
#include "engine/core/ids/CIdManager.h"

struct paFixedString;

// No members or methods of its own: the script-side base of id lists.
class CIdListBase {};

class alignas(16) CIdList : public CIdListBase {
public:
    static constexpr int32_t kFetchSize = 144;
    static constexpr int32_t kTextCapacity = 259; // characters of toText

    // An empty list (all slots 128).
    CIdList();

    // Inserts at the lower bound of the manager's sort order (before equal
    // keys). A full list or an id outside 0..127 stops the program.
    void insertSorted(uint8_t id, const CIdManager& manager);
    // Removes the first occurrence, shifting later ids down; nothing when
    // absent. Slots from count on are not cleared.
    void remove(uint8_t id);
    // Linear search from slot 0: true with the 0-based position, or false.
    bool indexOf(uint8_t id, int32_t* position) const;
    bool contains(uint8_t id) const;
    // The id in slot index (0-based), read without comparing with count; a slot
    // outside the record stops the program.
    uint8_t at(int32_t index) const;
    // Iteration over slots 0..count-1: the position after previous (start
    // with -1), or -1 at the end.
    int32_t nextPosition(int32_t previous) const;
    // Copies the other list's whole record.
    void copy(const CIdList& other);
    // "[%d]" for each id in slot order, appended to text (callers give it a
    // capacity of kTextCapacity, which cuts long lists).
    void toText(paFixedString* text) const;

    int32_t getFetchSize() const { return kFetchSize; }
    // The count as the list's reads use it: 0 to 128, whatever a kernel that
    // took the list as an output wrote there.
    int32_t usedCount() const { return paClampCount(count, kIdCount); }

    int32_t count;                        // ids in the list
    uint8_t ids[kIdCount];                // sorted ids in slots 0..count-1
    uint8_t reserved[kFetchSize - 4 - kIdCount]; // zero
};

// Kernels read the record by layout.
static_assert(offsetof(CIdList, count) == 0 && offsetof(CIdList, ids) == 4 && offsetof(CIdList, reserved) == 132,
              "id list layout");
static_assert(sizeof(CIdList) == CIdList::kFetchSize, "id list fetch size");

PA_LUA_CLASS(CIdListBase, g_CIdListBaseClassInfo);
PA_LUA_CLASS(CIdList, g_CIdListClassInfo);

// Binds "CIdListBase" and "CIdList".
void luaRegisterCIdListBase(paLuaTableScope& scope);
