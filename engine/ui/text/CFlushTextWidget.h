#pragma once
// An empty widget whose update draws the text the font renderer has
// buffered so far: scripts place one in their widget order where the text
// updated before it must lie beneath the widgets updated after it. It runs
// no base update (its fade, bump and links stay still) and draws nothing of
// its own.
#include "engine/ui/widgets/CWidget.h"

class CFlushTextWidget;
PA_LUA_CLASS(CFlushTextWidget, g_CFlushTextWidgetClassInfo);

class CFlushTextWidget : public CWidget {
public:
    PA_LUA_HANDLE_CLASS_TABLE(g_CFlushTextWidgetClassInfo)

    void update(CEngineServices* engine, float dt) override;
};

// "CFlushTextWidget" (base "CWidget", made by scripts with no arguments);
// nothing beyond CWidget's. Run by the generic widget module at its place.
void luaRegisterCFlushTextWidget(paLuaTableScope& scope);
