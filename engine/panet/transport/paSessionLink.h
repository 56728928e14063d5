#pragma once
// What a network asks of its session machinery: the clock and session time,
// the per-frame session steps and the state stamp of each frame packet. The
// network owns one, given by its maker at construction; the game's
// machinery (paGameSession) sits above this concern, which includes none of
// it.
#include "engine/core/time/paTime.h"

#include <cstdint>

class CNetwork;
class paSolidSessionState;

class paSessionLink {
public:
    static constexpr int32_t kStampSize = 8;

    virtual ~paSessionLink() = default;

    virtual void init(int32_t participantId) = 0;
    virtual void deinit() = 0;
    // Once a frame: the clock, with the frame time and the seconds elapsed.
    virtual void update(float seconds, Time time, CNetwork& network) = 0;
    // After the frame's packets are read; answers an error code.
    virtual uint32_t receiveStep(CNetwork& network) = 0;
    // Before the frame's default broadcast packet is built.
    virtual void sendStep(CNetwork& network) = 0;

    virtual void writeStamp(uint8_t (&stamp)[kStampSize]) const = 0;
    // Whether this machine has the state the stamp names.
    virtual bool readStamp(const uint8_t (&stamp)[kStampSize]) = 0;

    virtual Time sessionTime() const = 0;
    virtual bool hasClockSyncStarted() const = 0;
    // Asks the clock for a new adjustment burst at its next update.
    virtual void syncTime() = 0;

    // What a machine that joins restores (the caller owns it); null when the
    // machinery keeps no session state.
    virtual paSolidSessionState* makeSolidSessionState() const = 0;
    virtual void restoreSolidSessionState(const paSolidSessionState& state) = 0;
};
