/*
 * Keeps the state widgets share: position, enabled flag, fader, bump, scissor and links to other
 * widgets. Setters store a base position, and each update works out the current one from it, or
 * from a linked widget, before adding the bump. Derived widgets call this update before drawing,
 * then use the position and fader value it leaves. The scissor helpers go in pairs round their
 * drawing.
 */
#include "engine/ui/widgets/CWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/paVirtualScissor.h"

CWidget::CWidget() : paLuaRefCountedHandle(this) {}

CWidget::~CWidget() = default;

void CWidget::update(CEngineServices*, float dt)
{
    m_fader.update(dt);
    m_bump.update(dt);
    // Starting again from the base keeps last frame's bump from adding up.
    m_x = m_baseX;
    m_y = m_baseY;
    // The linked widget's position as it stands: this frame's when it was
    // updated earlier in the frame, else last frame's.
    if (const CWidget* link = watchedOrGone(m_positionLink, m_positionLinked, "CWidget.update", "position link")) {
        // A link replaces the base position: a linked widget at 100 with offset 20 gives 120,
        // whatever x was set. Its m_x already includes its own bump.
        m_x = link->m_x + m_linkOffsetX;
        m_y = link->m_y + m_linkOffsetY;
    }
    if (const CWidget* link = watchedOrGone(m_enabledLink, m_enabledLinked, "CWidget.update", "enabled link"))
        setEnabled(link->m_enabled);
    m_bump.apply(m_x, m_y);
}

void CWidget::watchedGone(const char* owner, const char* what)
{
    // With a Lua state at hand the failure is raised as a script error; otherwise it is fatal.
    if (lua_State* L = currentLuaState)
        luaWatchedGoneError(L, owner, what);
    paFatal("%s: a widget was used after its %s ended", owner, what);
}

void CWidget::fadeIn(float duration)
{
    if (m_enabled)
        m_fader.fadeIn(duration);
}

void CWidget::fadeOut(float duration) { m_fader.fadeOut(duration); }

void CWidget::setX(float x)
{
    // Both are written so that getX gives the new value at once, without waiting for an update.
    m_baseX = x;
    m_x = x;
}

void CWidget::setY(float y)
{
    m_baseY = y;
    m_y = y;
}

void CWidget::setEnabled(bool enabled)
{
    // Must be stored before the fades below, because fadeIn does nothing while the widget is
    // disabled. A negative toggle time leaves the fader alone; 0 still starts a fade.
    m_enabled = enabled;
    if (m_autoFadeOnEnabledToggle < 0.0f)
        return;
    if (enabled)
        fadeIn(m_autoFadeOnEnabledToggle);
    else
        fadeOut(m_autoFadeOnEnabledToggle);
}

void CWidget::setScissor(const CRectangle& rect)
{
    m_scissorRect = rect;
    m_scissorEnabled = true;
}

CRenderInterface* CWidget::renderInterfaceOf(CEngineServices* engine)
{
    // The cast is unchecked, so the service under this name must be a CRenderInterface.
    return engine ? static_cast<CRenderInterface*>(engine->findService("renderInterface")) : nullptr;
}

CFontRenderer* CWidget::fontRendererOf(CEngineServices* engine)
{
    return engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
}

void CWidget::beginScissor(CEngineServices* engine)
{
    if (m_scissorEnabled)
        setScissorVirtual(renderInterfaceOf(engine), &m_scissorRect);
}

void CWidget::endScissor(CEngineServices* engine)
{
    // Goes back to the whole viewport, not to the clip that was set before beginScissor.
    if (m_scissorEnabled)
        setScissorVirtual(renderInterfaceOf(engine), nullptr);
}

void CWidget::linkPositionToWidget(CWidget* widget, float offsetX, float offsetY)
{
    m_positionLink.reset(widget);
    m_positionLinked = true;
    m_linkOffsetX = offsetX;
    m_linkOffsetY = offsetY;
}

void CWidget::linkEnabledToWidget(CWidget* widget)
{
    m_enabledLink.reset(widget);
    m_enabledLinked = true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWidget, g_CWidgetRegistration);

void luaRegisterCWidget(paLuaTableScope& scope)
{
    using W = CWidget;
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    // No constructor is bound, so scripts make the derived widgets. Overridden methods such as
    // update and setX still reach the derived class through these bindings, as they are virtual.
    luaBeginClass<W>(scope, "CWidget")
        .method("dispose", &W::dispose)
        .method("update", &W::update)
        .method("isLoaded", &W::isLoaded)
        .method("setScissor", &W::setScissor)
        .method("bump", &W::bump)
        .method("resumeBump", &W::resumeBump)
        .method("cancelBump", &W::cancelBump)
        .method("fadeIn", &W::fadeIn)
        .method("fadeOut", &W::fadeOut)
        .method("linkPositionToWidget", &W::linkPositionToWidget)
        .method("linkEnabledToWidget", &W::linkEnabledToWidget)
        .property("name", &W::getName, &W::setName)
        .property("autoFadeOnEnabledToggle", &W::getAutoFadeOnEnabledToggle, &W::setAutoFadeOnEnabledToggle)
        .property("x", &W::getX, &W::setX)
        .property("y", &W::getY, &W::setY)
        .property("baseX", &W::getBaseX)
        .property("baseY", &W::getBaseY)
        .property("enabled", &W::isEnabled, &W::setEnabled)
        .property("faderProgress", &W::getFaderProgress);
}
