#pragma once
// A widget the tests make (natively or as the script class "ProbeWidget"):
// its update runs the base update and then notes what a drawing widget
// would draw with (name, position, opacity) in a log the test reads; its
// loaded flag is the test's to set, and each isLoaded question is counted.
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/widgets/CWidget.h"

#include <string>
#include <vector>

namespace uitest {

struct ProbeDraw {
    std::string name;
    float x, y, alpha;
};

struct ProbeLog {
    std::vector<ProbeDraw> draws;
    int loadedQuestions = 0;
    int destroyed = 0;
};

inline ProbeLog& probeLog()
{
    static ProbeLog log;
    return log;
}

class ProbeWidget;
} // namespace uitest

PA_LUA_CLASS(uitest::ProbeWidget, g_ProbeWidgetClassInfo);

namespace uitest {

class ProbeWidget : public CWidget {
public:
    PA_LUA_HANDLE_CLASS_TABLE(g_ProbeWidgetClassInfo)

    ~ProbeWidget() override { ++probeLog().destroyed; }
    void update(CEngineServices* engine, float dt) override
    {
        CWidget::update(engine, dt);
        probeLog().draws.push_back(ProbeDraw{getName().c_str(), getX(), getY(), getFaderProgress()});
    }
    bool isLoaded() const override
    {
        ++probeLog().loadedQuestions;
        return loaded;
    }
    void setLoaded(bool value) { loaded = value; }

    bool loaded = true;
};

inline void luaRegisterProbeWidget(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<ProbeWidget, CWidget>(scope, "ProbeWidget").handleConstructor<>().method("setLoaded",
                                                                                          &ProbeWidget::setLoaded);
}

} // namespace uitest
