#pragma once
// The session machinery of a network: keeps the session itself in step,
// apart from the game. A small replicated state (paSessionState) advances in
// lock-step through the "Session" package manager's session packages; the
// last 32 solid states are kept, so that the stamp each frame packet carries
// (the state the sender writes from) can be matched; the clock synchroniser
// gives the session time.
//
// The write state is chosen by agreement: a request that asks for one makes
// the next session package carry a kuSetWriteStateRequest naming the current
// solid stamp; once that package is solid on a machine, its frames carry that
// stamp.
//
// Session packages are sent at once on the master, and on another machine
// once its clock has been synchronised for more than 10 s; never while the
// network counts one machine.
#include "engine/core/containers/PFreeList.h"
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/panet/lockstep/clock/paClockSync.h"
#include "engine/panet/lockstep/state/paSessionState.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/transport/paSessionLink.h"

#include <cstdint>

class CMarshaller;
class CPackageList;
class CPackageManager;
class paPackage;

class paGameSession final : public paSessionLink {
public:
    static constexpr int32_t kPriorStateCount = 32;
    // A machine other than the master sends session packages once its clock
    // has been synchronised this long.
    static constexpr int64_t kSendingAfterSync = 9'999'999;

    paGameSession();
    ~paGameSession() override;
    paGameSession(const paGameSession&) = delete;
    paGameSession& operator=(const paGameSession&) = delete;

    // A network with the game's session machinery.
    static CNetwork* newNetwork(CMarshaller* marshaller, int32_t machineSlotCount, bool fixedCapacity);

    void init(int32_t participantId) override;
    void deinit() override;
    void update(float seconds, Time time, CNetwork& network) override;
    uint32_t receiveStep(CNetwork& network) override;
    void sendStep(CNetwork& network) override;
    // The write state's stamp: value (4 bytes, little-endian), valid (1
    // byte), 3 zero bytes; 8 zero bytes while no write state is chosen.
    void writeStamp(uint8_t (&stamp)[kStampSize]) const override;
    // A zero valid byte is accepted; otherwise the stamp must name a state
    // of the history.
    bool readStamp(const uint8_t (&stamp)[kStampSize]) override;
    Time sessionTime() const override { return m_clockSync.now(); }
    bool hasClockSyncStarted() const override { return m_clockSync.timeSinceStart().microseconds > 0; }
    void syncTime() override { m_clockSync.syncTime(); }
    // first = the solid state; second = the recorded state its write-state
    // reference names, when one is held.
    paSolidSessionState* makeSolidSessionState() const override;
    void restoreSolidSessionState(const paSolidSessionState& state) override;

    CPackageManager& packageManager() { return *m_packageManager; }
    const paClockSync& clockSync() const { return m_clockSync; }
    const paSessionState& solidState() const { return m_solidState; }
    const paSessionState& tentativeState() const { return m_tentativeState; }
    const paSessionState& writeState() const { return m_writeState; }
    bool hasWriteState() const { return m_hasWriteState; }
    bool sendingEnabled() const { return m_sendingEnabled; }
    // The session package of the running step, or null.
    paPackage* currentPackage() const { return m_currentPackage.get(); }
    int32_t priorStateCount() const { return m_priorCount; }
    // Oldest first, 0 <= i < priorStateCount().
    const paSessionState& priorState(int32_t i) const { return *m_priorStates[i]; }
    // The recorded state the last frame read named, or null.
    const paSessionState* matchedState() const { return m_matchedState; }
    CPANetErrorInfo lastError() const { return m_lastError; }

private:
    // The first recorded state, oldest first, whose stamp matches.
    const paSessionState* findPrior(const paSessionState::Pair& stamp) const;
    void appendPrior(const paSessionState& state);
    void clearPriors();
    // Applies the list's packages to the state; answers whether a request
    // asked for a new write state.
    static bool applyPackages(const CPackageList& packages, paSessionState& state);

    CPackageManager* m_packageManager;
    paSessionState m_solidState;
    paSessionState m_tentativeState;
    paSessionState m_writeState;
    paClockSync m_clockSync;
    paCountedRef<paPackage> m_currentPackage;
    // "GameSessionPriorStatesPool": the records of the history.
    PFreeList m_pool;
    paSessionState* m_priorStates[kPriorStateCount] = {};
    int32_t m_priorCount = 0;
    const paSessionState* m_matchedState = nullptr;
    Time m_sessionTime;
    CPANetErrorInfo m_lastError;
    bool m_sendingEnabled = false;
    bool m_hasWriteState = false;
};

extern int32_t g_paGameSessionRegistration;
void luaRegisterGameSessionNetwork(paLuaTableScope& scope);
