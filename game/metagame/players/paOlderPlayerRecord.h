#pragma once
// The player record of an older version (944 bytes, career statistics
// blocks of 42 bytes), as match clubs saved by that version hold it, and its
// conversion to the current record.
#include <cstdint>

struct CPlayer;

constexpr int32_t kOlderPlayerRecordBytes = 944;

// The current record from an older image: identity, attributes, appearance,
// skills, flags and on-disc id in place, each statistics block widened to
// the current 44 bytes (the three bytes the older one lacks as a new
// player's), the sharing information moved to its current place. False,
// and *player unchanged, when the result is not a record this program can
// hold (CPlayer::validate).
bool convertOlderPlayerRecord(const uint8_t* older, CPlayer* player);
