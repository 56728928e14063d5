#pragma once
// The wear of one match ball, which the match state keeps for both balls so
// that a resumed or received match plays on with the balls as worn as they
// were. The physics grows what wears it; the record stays 16 bytes.
#include <cstdint>
#include <type_traits>

struct CBallState {
    double ballDegradation = 0.0;
    double highestBallDegradation = 0.0;
};
static_assert(sizeof(CBallState) == 16 && std::is_trivially_copyable_v<CBallState>,
              "a ball state is 16 bytes of the match state's image");
