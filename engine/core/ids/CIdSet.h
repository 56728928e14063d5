#pragma once
// A set of 8-bit ids as a 128-bit mask: id i is a member when bit i % 32 of
// word i / 32 is set. A fetch record of 16 bytes; the default is empty.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct paFixedString;

class alignas(16) CIdSet {
public:
    static constexpr int32_t kFetchSize = 16;
    static constexpr int32_t kTextCapacity = 259; // characters of toText

    CIdSet() : words{0, 0, 0, 0} {}

    // Adds the id; an id outside 0..127 (no id included) stops the program.
    void insert(uint8_t id);
    // Removes the id; no id (128) and other ids outside 0..127 are ignored.
    void remove(uint8_t id);
    // False for ids outside 0..127.
    bool contains(uint8_t id) const;
    int32_t count() const;
    bool isEmpty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    void setAll();
    void clear();
    void copy(const CIdSet& other);
    // The smallest member above previous (start with -1), or -1 after the last.
    int32_t nextMember(int32_t previous) const;
    // "[%d]" for each member in ascending order, appended to text (callers
    // give it a capacity of kTextCapacity).
    void toText(paFixedString* text) const;

    int32_t getFetchSize() const { return kFetchSize; }

    uint32_t words[4];
};

static_assert(sizeof(CIdSet) == CIdSet::kFetchSize, "id set fetch size");

PA_LUA_VALUE_CLASS(CIdSet, g_CIdSetClassInfo);

// Binds the value class "CIdSet" (the registration list runs it; its index
// is g_CIdSetRegistration).
void luaRegisterCIdSet(paLuaTableScope& scope);
extern int32_t g_CIdSetRegistration;
