#pragma once
// The texts the sharing censor state starts with: the texts a check of
// shared names blocks (words, and names written as an initial, a full stop,
// a blank and a surname), and the built-in whitelist of names that contain a
// blocked word inside a legitimate one. All upper case.
#include <cstdint>

inline constexpr int32_t kCensorBlockedTextCount = 42;
inline constexpr int32_t kCensorWhitelistNameCount = 263;

extern const char* const kCensorBlockedTexts[kCensorBlockedTextCount];
extern const char* const kCensorWhitelistNames[kCensorWhitelistNameCount];
