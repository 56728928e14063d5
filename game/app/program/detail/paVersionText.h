#pragma once
// The version text of the build ("data/common/version.txt"), the version line
// shown to players and the game id derived from it.
#include "engine/core/text/paString.h"

#include <cstdint>

class paFileSystem;

// At most this many bytes of the file are read; the text keeps one fewer, so
// that it stays terminated.
constexpr int32_t kVersionTextBytes = 128;

// The file's text, or "Local" when there is no file system or the file cannot
// be opened.
paString readVersionText(paFileSystem* files);
// The text with every "QVVersion:" removed.
paString makeVersionLine(const char* versionText);
// The decimal number of every digit of the text in order (32 bits, wrapping);
// 0 when it has none.
uint32_t gameIdFromVersionText(const char* versionText);
// An optional minus sign, then the digits up to the first non-digit (as atoi).
uint32_t parseGameIdOption(const char* value);
