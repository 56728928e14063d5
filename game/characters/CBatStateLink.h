#pragma once
// A player's link to his bat-state slot of the match state (or none), whose
// marks the bat wear stamps. It keeps the slot's number, not its address:
// the match state is a script's object and may go before the player's
// character visual, which holds the link, does.
#include <cstdint>

class CBatStateLink {
public:
    static constexpr int32_t kNoSlot = -1;

    void setBatStateSlot(int32_t slot) { m_slot = slot; }
    int32_t getBatStateSlot() const { return m_slot; }

private:
    int32_t m_slot = kNoSlot;
};
