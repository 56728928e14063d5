#pragma once
// The leak check of a test run: at shutdown the memory allocated since the
// start checkpoint and not freed must stay within the allowance of
// "shutdownForgiveLeaks" ("kilobytes,count"); above it the run's exit code
// (and the sync client's goodbye) is -2.
#include <cstdint>

struct paLeakChecker {
    int32_t result = 0;
    int32_t allowedCount = 0;
    int32_t allowedBytes = 0;
};

// From the option's text (null: absent). Split at the first comma; a
// missing or non-numeric part reads as 0. The kilobytes are stored as bytes.
paLeakChecker makeLeakChecker(const char* shutdownForgiveLeaks);
// Within the allowance the result stays 0; above it, -2. Answers the result.
int32_t judgeLeaks(paLeakChecker& checker, uint32_t bytes, uint32_t count);
