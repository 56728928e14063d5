#include "engine/sceneasset/crowd/CCrowd.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"

namespace {
int32_t clockSeed() { return Random::fromClock().state; }
} // namespace

CCrowd::CCrowd(paAssetNotifier* notifier, CJobManager* jobs)
    : m_notifier(notifier), m_jobs(jobs), m_seedSource(&clockSeed)
{
}

CCrowd::~CCrowd() = default;

void CCrowd::beginSeating()
{
    m_seating = true;
    m_loaded = false;
    m_headCount = kHeadCountWhileLoading;
}

void CCrowd::installSeating(std::vector<std::unique_ptr<CCrowdSection>> sections)
{
    m_visibility.reset();
    m_sections = std::move(sections);
    m_seating = true;
    m_loaded = true;
    setAttendance(m_attendance);
    if (m_jobs) {
        std::vector<CCrowdSection*> view;
        for (auto& s : m_sections)
            view.push_back(s.get());
        m_visibility = std::make_unique<paCrowdVisibility>(m_jobs, std::move(view));
    }
}

void CCrowd::setAttendance(int32_t percentage)
{
    if (!m_seating)
        return;
    m_attendance = percentage;
    if (!m_loaded)
        return;
    std::vector<CCrowdSection*> view;
    for (auto& s : m_sections)
        view.push_back(s.get());
    m_headCount = applyAttendance(view, percentage);
}

int32_t CCrowd::flagStep() const
{
    int32_t total = 0;
    for (const auto& s : m_sections)
        total += s->seatCount;
    return ::flagStep(total);
}

void CCrowd::kickVisibility()
{
    if (m_visibility && m_camera)
        m_visibility->kick(makeVisibilityCamera(*m_camera), 1);
}

void CCrowd::renderPass(CRenderInterface*)
{
    if (canRender && !m_atlasLogged) {
        m_atlasLogged = true;
        paLogLine("CCrowd: impostor atlases are not built yet; the seats keep their last images");
    }
    if (!m_loaded)
        return;
    for (auto& s : m_sections) {
        if (!s->dirty)
            continue;
        Random random(m_seedSource());
        refreshSeatTexcoords(*s, random);
    }
}

void CCrowd::dispose()
{
    canRender = false;
    // The jobs read the sections: they finish before the sections go.
    m_visibility.reset();
    m_sections.clear();
    m_seating = false;
    m_loaded = false;
}

// ---- Lua --------------------------------------------------------------------------

namespace {
int32_t luaGetAttendance(const CCrowd& c) { return c.attendance(); }
void luaSetAttendance(CCrowd& c, int32_t percentage) { c.setAttendance(percentage); }
int32_t luaHeadCount(const CCrowd& c) { return c.headCount(); }
bool luaGetBoxFilter(const CCrowd& c) { return c.boxFilter; }
void luaSetBoxFilter(CCrowd& c, bool on) { c.boxFilter = on; }
bool luaGetDebugColours(const CCrowd& c) { return c.debugColours; }
void luaSetDebugColours(CCrowd& c, bool on) { c.debugColours = on; }
void luaSetCanRender(CCrowd& c, bool on) { c.canRender = on; }
void luaSetCamera(CCrowd& c, lua_State* L, CCamera* camera)
{
    c.setCamera(camera);
    luaKeepWith(L, 1, 1, 2); // the camera's value lives in its userdata: kept while the crowd reads it
}
void luaDispose(CCrowd& c) { c.dispose(); }

void luaIterateSections(CCrowd& c, lua_State* L, paLuaFunction function)
{
    for (int32_t i = 0; i < c.sectionCount(); ++i) {
        const CCrowdSection& s = c.section(i);
        function.push();
        lua_pushinteger(L, i);
        lua_pushstring(L, s.name.c_str());
        lua_pushinteger(L, s.seatCount);
        luaPushValue(L, s.boundsMin);
        luaPushValue(L, s.boundsMax);
        luaPushValue(L, s.meanFacing);
        function.call(6, 0);
    }
}
} // namespace

paLuaClassInfo g_CCrowdClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCrowd, g_CCrowdRegistration);

void luaRegisterCCrowd(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    luaRunClassRegistration(scope, g_CCameraRegistration);
    luaBeginClass<CCrowd>(scope, "CCrowd")
        .ownedConstructor<paAssetNotifier*, CJobManager*>()
        .property("AttendancePercentage", &luaGetAttendance, &luaSetAttendance)
        .property("headCount", &luaHeadCount)
        .property("BoxFilter", &luaGetBoxFilter, &luaSetBoxFilter)
        .property("debugColours", &luaGetDebugColours, &luaSetDebugColours)
        .method("setCanRender", &luaSetCanRender)
        .method("setCamera", &luaSetCamera)
        .method("iterateSections", &luaIterateSections)
        .method("dispose", &luaDispose);
}
