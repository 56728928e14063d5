#pragma once
// The list of texts to draw at the end of the frame, at fractions of the
// screen. Nothing draws text yet: the list records what was added (the
// first kCapacity texts of a frame, each cut to kTextBytes - 1 bytes) and
// the frame empties it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTextManager {
public:
    static constexpr int32_t kCapacity = 512;
    static constexpr int32_t kTextBytes = 64;

    struct Entry {
        char text[kTextBytes];
        float x, y;
    };

    CTextManager() = default;
    CTextManager(const CTextManager&) = delete;
    CTextManager& operator=(const CTextManager&) = delete;

    void clear() { m_count = 0; }
    int32_t getCount() const { return m_count; }
    // False, with nothing recorded, when the frame's list is full.
    bool addText(const char* text, float x, float y);
    const Entry& getEntry(int32_t index) const { return m_entries[index]; }

private:
    int32_t m_count = 0;
    Entry m_entries[kCapacity];
};

PA_LUA_CLASS(CTextManager, g_CTextManagerClassInfo);
extern int32_t g_CTextManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCTextManager(paLuaTableScope& scope);
