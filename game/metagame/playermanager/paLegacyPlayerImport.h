#pragma once
// Profiles of an older version kept the user's players as one field,
// "players": the raw image of a fixed 40-slot table of older player records.
// Reading such a profile converts each stored player into the manager.
#include <cstdint>

class CDataBuffer;
class CPlayerManager;
class paKeyedBlob;

inline constexpr const char kLegacyPlayersField[] = "players";
inline constexpr int32_t kLegacyPlayerSlots = 40;
inline constexpr int32_t kLegacyPlayerSlotBytes = 948;
inline constexpr int32_t kLegacyPlayerImageBytes = kLegacyPlayerSlots * kLegacyPlayerSlotBytes + 6 * 4;

// Every occupied slot (its id other than the image's empty key), up to 40,
// converted and stored under its id, replacing a player of that id. Without
// the field nothing changes. A slot whose id lies outside the manager's ids
// or whose record is not one this program can hold is skipped; false then,
// or when the field's bytes lie outside the buffer (nothing read).
bool importLegacyPlayerTable(const paKeyedBlob& blob, const CDataBuffer* data, int32_t base,
                             CPlayerManager* players);
