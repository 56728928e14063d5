#pragma once
// The process-wide log dispatcher: one formatted line is offered to a stack
// of sinks, newest first, until a sink stops it.
#include <cstdarg>
#include <cstdint>

class paLogSink {
public:
    virtual ~paLogSink() = default;
    // True passes the line on to the next older sink; false stops the offer.
    virtual bool write(const char* file, int32_t line, const char* text) = 0;
};

class paLog {
public:
    static constexpr int32_t kMaxSinks = 16;
    static constexpr int32_t kMaxLine = 4096;

    static paLog* instance();

    // position -1 puts the sink on top, as the newest.
    void addSink(paLogSink* sink, int32_t position = -1);
    void removeSink(paLogSink* sink);
    int32_t getSinkCount() const { return m_count; }

    bool write(const char* file, int32_t line, const char* format, va_list args);
    bool writef(const char* file, int32_t line, const char* format, ...) __attribute__((format(printf, 4, 5)));

private:
    paLog();
    paLogSink* m_sinks[kMaxSinks];
    int32_t m_count;
};

#define paLogLine(...) paLog::instance()->writef(__FILE__, __LINE__, __VA_ARGS__)

// Receives unhandled faults: the fault signal, or 0 for std::terminate (where
// pure virtual calls also end).
using paUnhandledExceptionHandler = void (*)(int signal);
// The first call installs the process's fault hooks; every call replaces the handler.
void paSetUnhandledExceptionHandler(paUnhandledExceptionHandler handler);
