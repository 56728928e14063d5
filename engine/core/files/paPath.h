#pragma once
// Taking paths apart and joining them, as the script table `path` offers it:
// '/' and '\' both separate, every result is cut at kPathTextCapacity.
#include "engine/core/text/paFixedString.h"

constexpr int32_t kPathTextCapacity = 259;

// A path result with its own storage.
struct paPathText : paFixedString {
    char storage[kPathTextCapacity + 1];
    paPathText() { init(storage, kPathTextCapacity); }
    paPathText(const paPathText&) = delete;
    paPathText& operator=(const paPathText&) = delete;
};

// a and b with exactly one '/' between them (paFixedString::appendPath);
// a unchanged when b is empty.
void pathJoin(paPathText& out, const char* a, const char* b);
// At the first separator: the text before and after it; p and "" without one.
void pathSplit(paPathText& head, paPathText& tail, const char* p);
// The same at the last separator.
void pathSplitReverse(paPathText& head, paPathText& tail, const char* p);
// The text after the last '.', or the whole of p without one.
void pathExtension(paPathText& out, const char* p);
