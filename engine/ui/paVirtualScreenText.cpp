#include "engine/ui/paVirtualScreenText.h"

#include "engine/core/base/paFatal.h"

#include <cstring>

namespace {
paDrawnTextRecord* g_record = nullptr;
} // namespace

void drawTextVirtualScreen(CFontRenderer* renderer, float x, float y, const char* text, const float colour[4],
                           CFont* font, float scale, bool shadow)
{
    if (!g_record)
        return;
    paDrawnText call{renderer, font, x, y, {colour[0], colour[1], colour[2], colour[3]}, scale, shadow, {}};
    strncpy(call.text, text ? text : "", sizeof call.text - 1);
    g_record->add(call);
}

paDrawnTextRecord::paDrawnTextRecord() : m_calls(-1)
{
    if (g_record)
        paFatal("paDrawnTextRecord: a second record while one exists");
    g_record = this;
}

paDrawnTextRecord::~paDrawnTextRecord() { g_record = nullptr; }

void paDrawnTextRecord::add(const paDrawnText& call)
{
    if (paDrawnText* slot = m_calls.pushBack())
        *slot = call;
}
