#pragma once
// Where the physics dumps write their lines: one printf-style call per line.
#include <cstdarg>

class paTextSink {
public:
    virtual ~paTextSink() = default;
    // One line, without its line ending.
    virtual void writeLine(const char* text) = 0;
    // Formats at most 1023 characters and writes them as one line.
    void printLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
