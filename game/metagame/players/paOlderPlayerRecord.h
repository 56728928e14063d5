#pragma once
// The player record of an older version (944 bytes, career statistics
// blocks of 42 bytes), as match clubs saved by that version hold it, and its
// conversion to the current record.
#include <cstdint>

struct CPlayer;

constexpr int32_t kOlderPlayerRecordBytes = 944;

// Where an older statistics block kept its last two counts (five-wicket
// innings and ten-wicket matches): the match clubs' images have them at
// bytes 39 and 40, the profiles' player tables at 40 and 41 (the run-out
// count those blocks lack stays a new player's).
enum class paOlderStatsTail : uint8_t { kAt39, kAt40 };

// The current record from an older image: identity, attributes, appearance,
// skills, flags and on-disc id in place (the padding after the attributes
// a new player's), each statistics block widened to the current 44 bytes
// (the bytes the older one lacks as a new player's), the sharing
// information moved to its current place. False, and *player unchanged,
// when the result is not a record this program can hold (CPlayer::validate).
bool convertOlderPlayerRecord(const uint8_t* older, CPlayer* player,
                              paOlderStatsTail tail = paOlderStatsTail::kAt39);
