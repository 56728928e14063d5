/*
 * Times nested sections of a frame and lists them as text one frame later. push and pop keep a
 * stack of open sections, and each pop turns the top one into a record; frameStep then makes the
 * finished records the shown ones and starts an empty list. The static functions, which scripts
 * call, forward to the installed instance or do nothing without one.
 */
#include "game/app/developer/COnscreenProfiler.h"

#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CTextManager.h"

#include <cmath>
#include <cstdio>

namespace {

COnscreenProfiler* s_instance = nullptr;

} // namespace

// The given frequency counts only together with a given clock; with a null clock it is ignored and
// the performance counter's own is used.
COnscreenProfiler::COnscreenProfiler(Clock clock, uint64_t frequency)
    : m_clock(clock ? clock : &readPerformanceCounter), m_frequency(clock ? frequency : getPerformanceFrequency())
{
    m_frameStart = m_clock();
}

COnscreenProfiler* COnscreenProfiler::instance() { return s_instance; }

// Stores the bare pointer and takes no ownership: the owner must install null or another instance
// before destroying this one.
void COnscreenProfiler::setInstance(COnscreenProfiler* profiler) { s_instance = profiler; }

void COnscreenProfiler::update()
{
    if (s_instance)
        s_instance->frameStep();
}

double COnscreenProfiler::milliseconds(uint64_t ticks) const
{
    // For example, 30000 ticks at 10000000 ticks per second are 3 ms; a frequency of 0 gives 0
    // instead of a division by zero.
    return m_frequency ? double(ticks) * 1000.0 / double(m_frequency) : 0.0;
}

void COnscreenProfiler::frameStep()
{
    m_shown.swap(m_current);
    m_current.clear();
    // The request is taken over only here, so the recording state cannot change between two frame
    // steps.
    m_active = m_requested;
    m_frameStart = m_clock();
}

void COnscreenProfiler::push(const char* name)
{
    if (m_active)
        m_open.push_back(Open{name ? name : "", m_clock()});
}

void COnscreenProfiler::pop()
{
    if (!m_active || m_open.empty())
        return;
    const uint64_t now = m_clock();
    const Open& open = m_open.back();
    // A section opened before the latest frame step starts at 0 here; the unsigned subtraction
    // would otherwise wrap to a huge value.
    const uint64_t fromFrame = open.start > m_frameStart ? open.start - m_frameStart : 0;
    const uint64_t span = now > open.start ? now - open.start : 0;
    // Records are added on closing, so inner sections come first: push A, push B, pop, pop lists B
    // at depth 1, then A at depth 0.
    m_current.push_back(
        Record{open.name, int32_t(m_open.size()) - 1, milliseconds(fromFrame), milliseconds(span)});
    // Must come last, since open refers to the element removed here.
    m_open.pop_back();
}

std::string COnscreenProfiler::lineOf(const Record& record)
{
    std::string line(size_t(record.depth > 0 ? record.depth : 0), ' ');
    char text[320];
    if (record.durationMs < 0.5)
        std::snprintf(text, sizeof text, "%s < 1/2ms", record.name.c_str());
    else
        std::snprintf(text, sizeof text, "%s %d ms", record.name.c_str(), int(std::ceil(record.durationMs)));
    return line + text;
}

void COnscreenProfiler::addToTextManager(CTextManager* text) const
{
    if (!text || !m_active || m_shown.empty())
        return;
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < m_shown.size(); ++i) {
        const std::string line = lineOf(m_shown[i]);
        text->queueText(line.c_str(), 1.0f / 128.0f, (10.0f + 20.0f * float(i)) / 720.0f, 0.7f, 0.7f, 0.0f, kWhite);
    }
}

void COnscreenProfiler::setEnabled(bool on)
{
    if (s_instance)
        s_instance->setRequested(on);
}

// Answers the request, not the recording state: it is true right after setEnabled(true), before
// the next frame step starts the recording.
bool COnscreenProfiler::isEnabled() { return s_instance && s_instance->isRequested(); }

void COnscreenProfiler::pushSection(const char* name)
{
    if (s_instance)
        s_instance->push(name);
}

void COnscreenProfiler::popSection()
{
    if (s_instance)
        s_instance->pop();
}

void COnscreenProfiler::addToTextManagerLua(CTextManager* text)
{
    if (s_instance)
        s_instance->addToTextManager(text);
}

void COnscreenProfiler::drawLines(CRenderInterface*) {}

// ---------------------------------------------------------------- Lua class "COnscreenProfiler"

paLuaClassInfo g_COnscreenProfilerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOnscreenProfiler, g_COnscreenProfilerRegistration);

void luaRegisterCOnscreenProfiler(paLuaTableScope& scope)
{
    luaBeginClass<COnscreenProfiler>(scope, "COnscreenProfiler")
        .function("setEnabled", &COnscreenProfiler::setEnabled)
        .function("isEnabled", &COnscreenProfiler::isEnabled)
        .function("push", &COnscreenProfiler::pushSection)
        .function("pop", &COnscreenProfiler::popSection)
        .function("addToTextManager", &COnscreenProfiler::addToTextManagerLua)
        .function("drawLines", &COnscreenProfiler::drawLines);
}
