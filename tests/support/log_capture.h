#pragma once
// The log lines written while it lives, with their source names; it passes
// every line on to the older sinks.
#include "engine/core/base/paLog.h"

#include <string>
#include <vector>

namespace tvtest {

class LogCapture : public paLogSink {
public:
    struct Line {
        std::string file;
        std::string text;
    };
    LogCapture() { paLog::instance()->addSink(this); }
    ~LogCapture() override { paLog::instance()->removeSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool write(const char* file, int32_t, const char* text) override
    {
        lines.push_back({file ? file : "", text ? text : ""});
        return true;
    }
    // True when a line from that source holds the text.
    bool has(const std::string& file, const std::string& text) const
    {
        for (const Line& line : lines)
            if (line.file == file && line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<Line> lines;
};

} // namespace tvtest
