#pragma once
// The wear marks of one bat: up to ten points where the ball struck it, and
// the player who owns the bat. The match state keeps 26 of them so that the
// marks last the match and are saved with it; the bat's visual paints them.
#include <cstdint>
#include <type_traits>

struct CBatWearPoint {
    float x = 0.0f;
    float y = 0.0f;
    float c = 0.0f;
    float a = 0.0f;
};

struct CBatState {
    static constexpr int32_t kMaxPoints = 10;
    static constexpr int32_t kNoOwner = -1;

    CBatWearPoint cherries[kMaxPoints];
    int32_t cherryCount = 0;
    int32_t assetId = kNoOwner; // the owning player's asset id; negative = free
};
static_assert(sizeof(CBatState) == 168 && std::is_trivially_copyable_v<CBatState>,
              "a bat state is 168 bytes of the match state's image");
