#pragma once
// What the text widget tests read of the widgets beyond their interface:
// the scheduled wrap and trim, and the multi-line widget's laid-out lines.
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/text/CTextMultiLineWidget.h"
#include "engine/ui/text/CTextWidget.h"

class CTextWidgetTestPeer {
public:
    static bool wrapPending(const CTextWidget& widget) { return widget.m_wrapPending; }
    static bool trimPending(const CTextWidget& widget) { return widget.m_trimPending; }
};

class CTextMultiLineWidgetTestPeer {
public:
    static int32_t lineCount(const CTextMultiLineWidget& widget) { return widget.m_lines.getCount(); }
    static int32_t lineCapacity(const CTextMultiLineWidget& widget) { return widget.m_lines.getCapacity(); }
    static const paGlyphQuadBuffer& line(const CTextMultiLineWidget& widget, int32_t index)
    {
        return widget.m_lines[index];
    }
};
