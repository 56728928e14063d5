#pragma once
// A log sink that writes every line to stderr, for a program run without a
// display: what the program logs is where its user looks.
#include "engine/core/base/paLog.h"

class paStderrLogSink : public paLogSink {
public:
    bool write(const char* file, int32_t line, const char* text) override;
};
