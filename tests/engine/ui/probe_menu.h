#pragma once
// A menu the tests make (natively or as the script class "ProbeMenu"): its
// item count is the test's to set, its rows are noted in a log instead of
// drawn, and it gives scripts the movement helpers a derived menu would.
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/menus/CMenuWidget.h"

#include <vector>

namespace uitest {

struct ProbeRow {
    int32_t itemIndex;
    int32_t row;
    bool highlighted;
    float highlightAlpha;
    float x, y;
};

class ProbeMenu;
} // namespace uitest

PA_LUA_CLASS(uitest::ProbeMenu, g_ProbeMenuClassInfo);

namespace uitest {

class ProbeMenu : public CMenuWidget {
public:
    PA_LUA_HANDLE_CLASS_TABLE(g_ProbeMenuClassInfo)

    explicit ProbeMenu(int32_t displayCount, int32_t items = 0) : CMenuWidget(displayCount), count(items) {}

    int32_t itemCount() const override { return count; }
    void render(CEngineServices*, float, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override
    {
        rows.push_back(ProbeRow{itemIndex, row, highlighted, highlightAlpha, x, y});
    }

    bool scrollBy(int32_t step, bool wrap) { return moveSelection(count, step, wrap); }
    bool scrollPage(int32_t delta) { return scrollPageBy(count, delta); }
    bool clamp() { return clampSelection(count); }
    bool select(paLuaIndex index) { return selectItem(count, index.value); }
    int32_t renderedRows() const { return int32_t(rows.size()); }
    void setCount(paLuaRange<0, 100000, "an item count from 0 to 100000"> items) { count = int32_t(items.value); }

    int32_t count;
    std::vector<ProbeRow> rows;
};

using ProbeMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

inline ProbeMenu* makeProbeMenu(ProbeMenuRows rows) { return new ProbeMenu(int32_t(rows.value)); }

inline void luaRegisterProbeMenu(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaBeginClass<ProbeMenu, CMenuWidget>(scope, "ProbeMenu")
        .handleFactory<&makeProbeMenu>()
        .method("scrollBy", &ProbeMenu::scrollBy)
        .method("scrollPageBy", &ProbeMenu::scrollPage)
        .method("clampSelection", &ProbeMenu::clamp)
        .method("selectItem", &ProbeMenu::select)
        .method("setItemCount", &ProbeMenu::setCount)
        .property("renderedRows", &ProbeMenu::renderedRows);
}

} // namespace uitest
