/*
 * Formats a log line once and offers it to an array of sinks from the highest index down, until
 * one returns false. The built-in sink starts at index 0 and accepts everything, so a line that no
 * other sink stops yields true. The log is created on first use in static storage, without a heap
 * allocation.
 */
#include "engine/core/base/paLog.h"

#include "engine/core/base/paFatal.h"
#include "platform/sys/crash.h"

#include <cstdio>
#include <new>

namespace {

// Accepts every line and does nothing with it.
class paDefaultLogSink final : public paLogSink {
public:
    bool write(const char*, int32_t, const char*) override { return true; }
};

paDefaultLogSink g_defaultSink;
alignas(paLog) unsigned char g_logStorage[sizeof(paLog)];
paLog* g_log = nullptr;

} // namespace

paLog::paLog() : m_sinks{}, m_count(1)
{
    m_sinks[0] = &g_defaultSink;
}

paLog* paLog::instance()
{
    if (!g_log)
        g_log = new (g_logStorage) paLog();
    return g_log;
}

void paLog::addSink(paLogSink* sink, int32_t position)
{
    // The built-in sink takes one of the 16 places, leaving room for 15 more.
    if (m_count >= kMaxSinks)
        paFatal("paLog: more than %d sinks", kMaxSinks);
    if (position < 0 || position > m_count)
        position = m_count;
    // Shifts from the top down so that no entry is overwritten before it has moved.
    for (int32_t i = m_count; i > position; --i)
        m_sinks[i] = m_sinks[i - 1];
    m_sinks[position] = sink;
    ++m_count;
}

void paLog::removeSink(paLogSink* sink)
{
    for (int32_t i = 0; i < m_count; ++i) {
        // Only the lowest matching entry goes, so a sink added twice needs two removals. The sink
        // object itself is not deleted.
        if (m_sinks[i] != sink)
            continue;
        for (int32_t k = i + 1; k < m_count; ++k)
            m_sinks[k - 1] = m_sinks[k];
        m_sinks[--m_count] = nullptr;
        return;
    }
}

bool paLog::write(const char* file, int32_t line, const char* format, va_list args)
{
    char text[kMaxLine + 4];
    // The limit counts the terminating zero, so longer text is cut to kMaxLine characters.
    vsnprintf(text, kMaxLine + 1, format, args);
    bool result = true;
    for (int32_t i = m_count - 1; i >= 0 && result; --i)
        result = m_sinks[i]->write(file, line, text);
    return result;
}

bool paLog::writef(const char* file, int32_t line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool result = write(file, line, format, args);
    va_end(args);
    return result;
}

void paSetUnhandledExceptionHandler(paUnhandledExceptionHandler handler)
{
    plat::setCrashHandler(handler);
}
