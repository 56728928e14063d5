/*
 * Records nested timed sections and writes them out as an indented text file when the capture
 * stops. The static entry points act on the installed instance, while a capture request is only a
 * flag that the next frame step picks up. Opening a section appends it to m_sections and pushes
 * its index on m_open; closing pops the innermost index and fills in the end time, so opens and
 * closes must nest. Frame steps advance the frame number and end a capture that has a frame limit.
 */
#include "engine/core/profiler/paProfiler.h"

#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/fs/file.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace {

paProfiler* s_profiler = nullptr;
// Atomic so that a request may come from another thread; relaxed order is enough because the flag
// publishes no other data.
std::atomic<bool> s_captureRequested{false};

double ticksToMilliseconds(uint64_t ticks, uint64_t frequency)
{
    return frequency ? double(ticks) * 1000.0 / double(frequency) : 0.0;
}

} // namespace

// A caller's clock keeps the frequency passed with it, and a frequency of 0 makes every printed
// time 0.0 ms. Without a clock, both come from the performance counter.
paProfiler::paProfiler(paFileSystem* files, const char* label, Clock clock, uint64_t frequency)
    : m_files(files),
      m_label(label ? label : "capture"),
      m_clock(clock ? clock : &readPerformanceCounter),
      m_frequency(clock ? frequency : getPerformanceFrequency())
{
}

paProfiler* paProfiler::handle() { return s_profiler; }

// Only the pointer is stored, so the profiler must outlive its installation or be replaced by null
// first.
void paProfiler::setHandle(paProfiler* profiler) { s_profiler = profiler; }

void paProfiler::update()
{
    if (s_profiler)
        s_profiler->frameStep();
}

void paProfiler::requestCapture() { s_captureRequested.store(true, std::memory_order_relaxed); }

bool paProfiler::isCaptureRequested() { return s_captureRequested.load(std::memory_order_relaxed); }

void paProfiler::startNow()
{
    if (s_profiler && !s_profiler->m_recording)
        s_profiler->start();
}

void paProfiler::stopNow()
{
    if (s_profiler && s_profiler->m_recording)
        s_profiler->stop();
}

void paProfiler::pushFunction(const char* name, const char* file)
{
    if (s_profiler && s_profiler->m_recording)
        s_profiler->openSection(file ? file : "null", name ? name : "", -1, s_profiler->now(), false);
}

// The name is not compared: the innermost open section closes whatever name is given.
void paProfiler::popFunction(const char*)
{
    if (s_profiler && s_profiler->m_recording)
        s_profiler->closeSection(s_profiler->now(), 0);
}

int32_t paProfiler::getTabCount() { return s_profiler ? s_profiler->depth() : -1; }

void paProfiler::frameStep()
{
    // The flag is taken only when nothing is recording, so a request made during a capture waits
    // and starts another one afterwards.
    if (!m_recording && s_captureRequested.exchange(false, std::memory_order_relaxed)) {
        start();
        // This must follow start, which resets the limit to 0.
        m_frameLimit = kCaptureFrames;
        return;
    }
    if (!m_recording)
        return;
    // start sets m_frame to 1 and each later step adds one, so a limit of 300 stops at the 300th
    // step after the start.
    if (m_frameLimit > 0 && m_frame >= m_frameLimit) {
        stop();
        return;
    }
    ++m_frame;
    m_newFrame = true;
}

void paProfiler::start()
{
    m_sections.clear();
    m_open.clear();
    m_recording = true;
    m_frame = 1;
    m_frameLimit = 0;
    m_newFrame = true;
    m_startTicks = now();
}

void paProfiler::stop()
{
    // Sections still open end now.
    const uint64_t t = now();
    // This must run while m_recording is still true: closeSection returns early otherwise and the
    // loop would never end.
    while (!m_open.empty())
        closeSection(t, 0);
    m_recording = false;
    // The dump reads m_sections, so it is written before they are cleared.
    writeDump();
    m_sections.clear();
}

void paProfiler::openSection(const char* file, const char* function, int32_t line, uint64_t ticks, bool newFrame)
{
    if (!m_recording)
        return;
    if (newFrame)
        m_newFrame = true;
    // The depth is the number of sections open before this one, so an outermost section gets 0 and
    // its child 1. The end starts equal to the start.
    m_sections.push_back(Section{file ? file : "", function ? function : "", line, int32_t(m_open.size()), m_frame,
                                 ticks, ticks, 0});
    // An index stays valid when m_sections grows and moves its elements; a pointer would not.
    m_open.push_back(int32_t(m_sections.size()) - 1);
    m_newFrame = false;
}

void paProfiler::closeSection(uint64_t ticks, uint64_t correction)
{
    if (!m_recording || m_open.empty())
        return;
    Section& s = m_sections[size_t(m_open.back())];
    m_open.pop_back();
    // An end before the start is raised to it, so the unsigned subtraction in dumpText cannot
    // wrap.
    s.end = ticks > s.start ? ticks : s.start;
    s.correction = correction;
}

std::string paProfiler::dumpText() const
{
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "profile %s: %zu sections over %d frames\n", m_label.c_str(), m_sections.size(),
                  m_frame);
    text += line;
    int32_t frame = 0;
    for (const Section& s : m_sections) {
        // Sections lie in opening order, so a heading is needed only when the number changes;
        // frames without sections get none.
        if (s.frame != frame) {
            frame = s.frame;
            std::snprintf(line, sizeof line, "frame %d\n", frame);
            text += line;
        }
        const uint64_t span = s.end - s.start;
        // A span of 500 ticks with a correction of 120 prints as 380; one no longer than its
        // correction prints as 0.
        const uint64_t corrected = span > s.correction ? span - s.correction : 0;
        text.append(size_t(s.depth) + 1, ' ');
        std::snprintf(line, sizeof line, "%s %s:%d start %.3f ms, %.3f ms\n", s.function.c_str(), s.file.c_str(),
                      s.line, ticksToMilliseconds(s.start - m_startTicks, m_frequency),
                      ticksToMilliseconds(corrected, m_frequency));
        text += line;
    }
    return text;
}

void paProfiler::writeDump()
{
    if (!m_files)
        return;
    // The label is the caller's: keep it to a plain file-name part.
    std::string label;
    // Separators and dots become underscores: "a/b.c" gives "a_b_c", which cannot lead out of the
    // profiles folder.
    for (char c : m_label)
        label += (c == '/' || c == '\\' || c == ':' || c == '.') ? '_' : c;
    char name[256];
    std::snprintf(name, sizeof name, "profiles/profile.%s.%lf.txt", label.c_str(),
                  ticksToMilliseconds(now(), m_frequency) / 1000.0);
    const std::string folder = std::string(m_files->getRoot().c_str()) + "profiles";
    plat::createDirectory(folder.c_str());
    const std::string text = dumpText();
    const char* why = nullptr;
    // A failed write is logged and leaves the dump count and last name as they were.
    if (!m_files->writeWhole(name, text.data(), uint32_t(text.size()), &why)) {
        paLogLine("profiler: the capture could not be written to %s (%s)", name, why ? why : "unknown");
        return;
    }
    ++m_dumps;
    m_lastDump = name;
}

bool areSlowLoadingChecksEnabled() { return false; }

// ---------------------------------------------------------------- Lua function "areSlowLoadingChecksEnabled"

void luaRegisterSlowLoadingChecks(paLuaTableScope& scope)
{
    luaAddFunction(scope, "areSlowLoadingChecksEnabled", &areSlowLoadingChecksEnabled);
}
