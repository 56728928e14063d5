#pragma once
// The base of every widget of the 1280 by 720 virtual screen: its name, its
// position (which may follow another widget's), its enabled flag (which may
// follow another's), the fader that gives its opacity, the bump that pushes
// it along one axis and back, and an optional scissor rectangle.
//
// There is no draw pass: a drawing widget's update runs this base update
// first and then draws at (x, y) with the fader's value as its opacity, so
// the order scripts update widgets in is the order they are layered in.
//
// A widget is a counted handle: a script's widget belongs to its Lua value
// and goes when collected, unless a native holder (a layout) holds it.
// Links are watched, not held: they keep no widget alive, and updating a
// widget whose linked widget ended is a Lua error.
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/widgets/CWidgetBump.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <cstdint>

class CEngineServices;
class CFontRenderer;
class CRenderInterface;
class CWidget;
PA_LUA_CLASS(CWidget, g_CWidgetClassInfo);

class CWidget : public paLuaRefCountedHandle {
public:
    // The fade an enabled toggle starts, in seconds, unless set otherwise.
    static constexpr float kDefaultAutoFade = 0.2f;

    // Enabled, invisible (fader at 0), not bumped, no scissor, no links.
    CWidget();
    ~CWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CWidgetClassInfo)

    // Nothing here; drawing widgets give back their textures and fonts.
    virtual void dispose() {}
    // The base update: fader, bump, the absolute position (from the link when
    // set), the enabled link, then the bump's push. Drawing widgets override
    // it, call it first and then draw; the engine is for their services.
    virtual void update(CEngineServices* engine, float dt);
    // Drawing widgets say whether their textures have loaded.
    virtual bool isLoaded() const { return true; }
    virtual paString getName() const { return m_name; }
    // Only while enabled.
    virtual void fadeIn(float duration);
    virtual void fadeOut(float duration);
    // The base position, and this frame's until the next update.
    virtual void setX(float x);
    virtual void setY(float y);
    // Stores the flag, then, unless autoFadeOnEnabledToggle is negative,
    // fades in or out over it (through the overridable fades).
    virtual void setEnabled(bool enabled);

    void setName(const paString& name) { m_name = name; }
    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getBaseX() const { return m_baseX; }
    float getBaseY() const { return m_baseY; }
    bool isEnabled() const { return m_enabled; }
    float getFaderProgress() const { return m_fader.value; }
    float getAutoFadeOnEnabledToggle() const { return m_autoFadeOnEnabledToggle; }
    void setAutoFadeOnEnabledToggle(float seconds) { m_autoFadeOnEnabledToggle = seconds; }

    // Left, top, right, bottom in virtual pixels; enables the scissor.
    void setScissor(const CRectangle& rect);
    bool hasScissor() const { return m_scissorEnabled; }
    const CRectangle& getScissorRect() const { return m_scissorRect; }
    // Around a drawing widget's draw: the render interface's scissor set to
    // the rectangle, then back to the whole viewport; nothing without one.
    void beginScissor(CEngineServices* engine);
    void endScissor(CEngineServices* engine);

    void bump(bool horizontal, bool autoReturn, float amplitude, float duration)
    {
        m_bump.start(horizontal, autoReturn, amplitude, duration);
    }
    void resumeBump() { m_bump.resume(); }
    void cancelBump() { m_bump.cancel(); }

    // The link cannot be taken back; a later call replaces it.
    void linkPositionToWidget(CWidget* widget, float offsetX, float offsetY);
    void linkEnabledToWidget(CWidget* widget);

    const CWidgetFader& getFader() const { return m_fader; }
    const CWidgetBump& getBump() const { return m_bump; }

protected:
    // The engine's "renderInterface", or null (no engine, or none there).
    static CRenderInterface* renderInterfaceOf(CEngineServices* engine);
    // The engine's "fontRenderer", or null (no engine, or none there).
    static CFontRenderer* fontRendererOf(CEngineServices* engine);
    // What a watched pointer names, null when nothing was set; one set
    // whose object ended is the Lua error "<owner>: its <what> was disposed
    // or went with its owner" (outside any script, the fatal stop).
    template <class T>
    static T* watchedOrGone(const paLuaWatched<T>& watched, bool set, const char* owner, const char* what)
    {
        if (!set)
            return nullptr;
        if (T* object = watched.get())
            return object;
        watchedGone(owner, what);
    }
    [[noreturn]] static void watchedGone(const char* owner, const char* what);
    // Moves this frame's absolute position (not the base one), for a widget
    // whose own animation carries it after the base update; widgets linked
    // to it follow the moved position.
    void shiftPosition(float dx, float dy)
    {
        m_x += dx;
        m_y += dy;
    }

    CWidgetFader m_fader;
    CWidgetBump m_bump;

private:
    paString m_name;
    float m_baseX = 0.0f;
    float m_baseY = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_enabled = true;
    float m_autoFadeOnEnabledToggle = kDefaultAutoFade;
    bool m_scissorEnabled = false;
    CRectangle m_scissorRect{{0.0f, 0.0f}, {0.0f, 0.0f}};
    paLuaWatched<CWidget> m_positionLink;
    bool m_positionLinked = false;
    float m_linkOffsetX = 0.0f;
    float m_linkOffsetY = 0.0f;
    paLuaWatched<CWidget> m_enabledLink;
    bool m_enabledLinked = false;
};

extern int32_t g_CWidgetRegistration;
// "CWidget" (no constructor; scripts make the widget classes): dispose,
// update(engine, dt), isLoaded, setScissor(rectangle), bump(horizontal,
// autoReturn, amplitude, duration), resumeBump, cancelBump, fadeIn, fadeOut,
// linkPositionToWidget(widget, offsetX, offsetY), linkEnabledToWidget(widget);
// properties name, autoFadeOnEnabledToggle, x, y, enabled, and the read-only
// baseX, baseY, faderProgress.
void luaRegisterCWidget(paLuaTableScope& scope);
