#pragma once
// A screen's widgets as one group: the list of widgets in the order they
// were added, each entry holding one counted reference (so a widget in a
// layout stays alive though no script variable names it), with update,
// dispose, isLoaded and the fades forwarded to every entry in list order,
// and the first widget of a name found. The file name is the scripts' own
// (no layout file is read). A widget added twice has two entries.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CEngineServices;
class CWidget;

class CLayout {
public:
    static constexpr int32_t kGrowBy = 32;

    CLayout();
    // Lets go of every entry, the last first.
    ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    // False (nothing taken) when the list cannot grow.
    bool addWidget(CWidget* widget);
    void update(CEngineServices* engine, float dt);
    // Each widget's dispose in list order, then every entry let go, the last
    // first; the storage stays for filling again.
    void dispose();
    // Whether every widget has loaded (an empty layout has); stops at the first that has not.
    bool isLoaded() const;
    void fadeIn(float duration);
    void fadeOut(float duration);
    // The first widget whose name is the text, or null.
    CWidget* find(const paString& name) const;

    int32_t getWidgetCount() const { return m_widgets.getCount(); }
    int32_t getCapacity() const { return m_widgets.getCapacity(); }
    CWidget* getWidget(int32_t index) const { return m_widgets[index]; }
    paString getFilename() const { return m_filename; }
    void setFilename(const paString& name) { m_filename = name; }

private:
    void dropAll();

    paGrowArray<CWidget*> m_widgets; // lifetime: each entry holds a counted reference (hold/drop)
    paString m_filename;
};

PA_LUA_CLASS(CLayout, g_CLayoutClassInfo);
extern int32_t g_CLayoutRegistration;
// "CLayout" (made by scripts with no arguments): addWidget(widget),
// update(engine, dt), dispose, isLoaded, fadeIn, fadeOut, find(name) (the
// widget as its own class, or nil); property filename.
void luaRegisterCLayout(paLuaTableScope& scope);
