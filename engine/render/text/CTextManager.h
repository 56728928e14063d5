#pragma once
// Overlay text queued during a frame (debug read-outs, profiler lines,
// script messages) and drawn all at once at its end with the font renderer,
// after which the queue is emptied. Positions are screen units; sizes
// multiply the font's own scale.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CFont;
class CFontRenderer;

struct paTextItem {
    char text[256]; // cut to 255 bytes at a character boundary
    float x, y;
    float sizeX, sizeY;
    float rotation;
    float colour[4];
    uint8_t isVirtual; // always 1: metrics of the 1280 x 720 virtual screen
};

class CTextManager {
public:
    static constexpr int32_t kGrowth = 128;

    CTextManager();
    CTextManager(const CTextManager&) = delete;
    CTextManager& operator=(const CTextManager&) = delete;

    // The new item at the end of the queue; null, with nothing queued, when
    // the queue cannot grow.
    paTextItem* queueText(const char* text, float x, float y, float sizeX, float sizeY, float rotation,
                          const float colour[4]);
    // Each item in queue order into the renderer's own buffer; a null font
    // is the renderer's default.
    void drawAll(CFontRenderer* renderer, CFont* font);
    // Capacity is kept.
    void clear() { m_items.clear(); }
    int32_t getCount() const { return m_items.getCount(); }
    int32_t getCapacity() const { return m_items.getCapacity(); }
    const paTextItem& getItem(int32_t index) const { return m_items[index]; }

private:
    paGrowArray<paTextItem> m_items;
};

PA_LUA_CLASS(CTextManager, g_CTextManagerClassInfo);
extern int32_t g_CTextManagerRegistration;
// "CTextManager": addText(table).
void luaRegisterCTextManager(paLuaTableScope& scope);
