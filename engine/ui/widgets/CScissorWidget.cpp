/*
 * Sets or clears the render interface's clip rectangle as its whole update, drawing nothing
 * itself. Its place in the update order therefore decides which widgets are clipped.
 */
#include "engine/ui/widgets/CScissorWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/ui/paVirtualScissor.h"

void CScissorWidget::update(CEngineServices* engine, float)
{
    // The enabled flag tested here is the rectangle's, not the widget's; a null rectangle gives
    // the whole viewport.
    setScissorVirtual(renderInterfaceOf(engine), m_rectEnabled ? &m_rect : nullptr);
}

void CScissorWidget::setRect(const CRectangle& rect)
{
    m_rect = rect;
    m_rectEnabled = true;
}

void CScissorWidget::clearRect()
{
    m_rect = CRectangle{{0.0f, 0.0f}, {0.0f, 0.0f}};
    m_rectEnabled = false;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CScissorWidgetClassInfo;

namespace {
void scissorSetRect(CScissorWidget& widget, paLuaOptional<CRectangle> rect)
{
    // An absent rectangle is how a script ends the clip.
    if (rect.present)
        widget.setRect(rect.value);
    else
        widget.clearRect();
}
} // namespace

void luaRegisterCScissorWidget(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<CScissorWidget, CWidget>(scope, "CScissorWidget")
        .handleConstructor<>()
        .method("setRect", &scissorSetRect);
}
