#pragma once
// A widget that clips what is drawn after it: its update sets the render
// interface's scissor to its rectangle, or to the whole viewport when it
// has none. The clip stays for every widget updated after it, until
// another scissor widget or a widget's endScissor changes it. Its own
// position, fade and bump play no part (no base update runs).
#include "engine/ui/widgets/CWidget.h"

class CScissorWidget;
PA_LUA_CLASS(CScissorWidget, g_CScissorWidgetClassInfo);

class CScissorWidget : public CWidget {
public:
    PA_LUA_HANDLE_CLASS_TABLE(g_CScissorWidgetClassInfo)

    void update(CEngineServices* engine, float dt) override;

    // Left, top, right, bottom in virtual pixels; enables the rectangle.
    void setRect(const CRectangle& rect);
    // Disables the rectangle and zeroes it.
    void clearRect();
    bool isRectEnabled() const { return m_rectEnabled; }
    const CRectangle& getRect() const { return m_rect; }

private:
    bool m_rectEnabled = false;
    CRectangle m_rect{{0.0f, 0.0f}, {0.0f, 0.0f}};
};

// "CScissorWidget" (base "CWidget", made by scripts with no arguments):
// setRect(rectangle), with nil or nothing the whole viewport again. Run by
// the generic widget module at its place, not from the start-up list.
void luaRegisterCScissorWidget(paLuaTableScope& scope);
