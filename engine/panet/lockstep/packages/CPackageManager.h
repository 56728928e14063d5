#pragma once
// Runs the lock-step protocol for one replicated state. Each step the owner
// begins a network package and a predicted package, fills their request lists
// and finishes them; the manager numbers and queues its own packages, sends
// them, takes the other machine's and hands out two ordered lists on request:
// the packages every machine has confirmed (solid) and everything up to a
// time (tentative). "Simulation" managers make "paSimulationPackage"s,
// the session's "Session" manager "paSessionPackage"s.
//
// Ephemeral mode queues packages that reach only the tentative state; the
// empty package that enters it (the marker) does become solid. The 14-bit
// wipe number picks which packages still count. Redundancy sends each normal
// package a second time, unreliably, after a delay.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/paPackage.h"

#include <cstdint>

class CBandwidthMonitor;
class CNetwork;
class CPackageManager;
class paPackageFactory;
PA_LUA_CLASS(CPackageManager, g_CPackageManagerClassInfo);

class CPackageManager : public paLuaObjectHandle {
public:
    // Slack a foreign package leaves free in a list, so that the own machine
    // can always go on queueing its own packages.
    static constexpr int32_t kForeignReserve = 20;
    // An empty keep-alive package goes out when content is pending and this
    // long has passed since the last sent package.
    static constexpr float kKeepAliveSeconds = 0.34f;
    // The tentative state never reaches back further than this.
    static constexpr int64_t kMaxTentativeAge = 75'000'000;

    struct MachineRecord {
        int32_t lastSolidSequence = 0;
        bool lastSolidValid = false;
        int32_t ephemeralStartWipe = 0;
        bool ephemeralStartValid = false;
    };

    // What advanceSolid handed out last: the sequence number, when valid.
    struct SolidResult {
        int32_t sequenceNumber = 0;
        bool valid = false;
    };

    // Takes the factory over.
    CPackageManager(paPackageFactory* factory, const paString& name);
    ~CPackageManager() override;
    PA_LUA_HANDLE_CLASS_TABLE(g_CPackageManagerClassInfo)

    // Owner side. begin* hand out a new package with one reference, the
    // caller's; finish* take their own references where they keep it, so the
    // caller drops its reference after finishing.
    paPackage* beginNetworkPackage(Time time, const CNetwork& network);
    paPackage* beginPredictedPackage(Time time, const CNetwork& network);
    void finishNetworkPackage(paPackage* package, const CNetwork& network);
    void finishPredictedPackage(paPackage* package, const CNetwork& network);
    // Hands the packages every present machine has confirmed to output, in
    // key order; a limit of 0 hands out all of them.
    SolidResult advanceSolid(CPackageList& output, int32_t limit);

    // The script face.
    void init() { m_initialised = true; }
    void deinit();
    void setBandwidthMonitor(CBandwidthMonitor* monitor) { m_bandwidthMonitor = monitor; }
    bool hasError() const { return m_lastError.isError(); }
    CPANetErrorInfo getLastError() const { return m_lastError; }
    void enterEphemeralMode() { m_enterEphemeralPending = true; }
    void exitEphemeralMode() { m_ephemeralMode = false; }
    // Starts a new wipe number and throws the predicted and ephemeral
    // packages away; the old number is returned.
    int32_t advanceWipeState();
    int32_t incrementWipeNumber();
    // advanceSolid without limit; the time of the last solid package.
    Time advanceSolidState(CPackageList& output);
    void advanceTentativeState(Time time, CPackageList& output);
    void receivePackages(CNetwork& network);
    void sendOutgoingPackages(Time time, CNetwork& network);
    bool areAllPackagesSolid() const;
    int32_t getPackageQueueLength() const { return m_queue.count(); }
    void setRedundancyDelay(double seconds);
    void setRedundancyEnabled(bool enabled) { m_redundancyEnabled = enabled; }
    void setPrintPackages(bool print) { m_printPackages = print; }

    // For owners.
    const paString& name() const { return m_name; }
    const paPackageFactory& factory() const { return *m_factory; }
    bool isInitialised() const { return m_initialised; }
    CBandwidthMonitor* bandwidthMonitor() const { return m_bandwidthMonitor; }
    int32_t ownMachine() const { return m_ownMachine; }
    const CPackageList& queue() const { return m_queue; }
    void setLastError(CPANetErrorInfo error) { m_lastError = error; }
    // Machine 0 or 1's chain: the last sequence number that became solid.
    const MachineRecord& machineRecord(int32_t machine) const { return m_machineRecord[machine & 1]; }
    // A machine that joins continues both chains where the sender's solid
    // state stood.
    void setLastSolid(int32_t machine, int32_t sequenceNumber, bool valid)
    {
        m_machineRecord[machine & 1].lastSolidSequence = sequenceNumber;
        m_machineRecord[machine & 1].lastSolidValid = valid;
    }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    friend class CPackageManagerTestPeer; // what only tests read
    bool hasPendingContent(int32_t ownMachine) const;
    void queueLocal(paPackage* package, bool ephemeral, const CNetwork& network);
    // Inserts by key; false when the list refuses the package.
    bool insertByKey(CPackageList& list, paPackage* package, int32_t ownMachine) const;
    void makeRedundantCopy(const paPackage& package);
    void readPresence(const CNetwork& network, bool (&presence)[2], int32_t& slots) const;
    void sendPackage(paPackage* package, CNetwork& network, const bool (&presence)[2], int32_t slots,
                     bool unreliable);
    void presenceStep(CNetwork& network);
    void fail(uint32_t code);

    MachineRecord m_machineRecord[2];
    CPackageList m_predictedList;
    CPackageList m_ephemeralList;
    CPackageList m_queue;
    paPackageKey m_lastSolidKey{Time{-1}, -1, 0};
    int32_t m_wipeNumber = 0;
    bool m_ephemeralMode = false;
    bool m_enterEphemeralPending = false;
    Time m_lastSentTime;
    Time m_lastPredictedTime;
    Time m_lastEmptyTime;
    int32_t m_lastSequence = 0;
    bool m_lastSequenceValid = false;
    CPackageList m_outgoingList;
    CPackageList m_redundancyList;
    CPackageList m_resendList;
    bool m_present[2] = {false, false};
    paPackageFactory* m_factory;
    CBandwidthMonitor* m_bandwidthMonitor = nullptr;
    int32_t m_ownMachine = -1;
    int32_t m_sequenceCounter = 0;
    Time m_redundancyDelay;
    bool m_redundancyEnabled = false;
    bool m_initialised = false;
    bool m_printPackages = false;
    paString m_name;
    CPANetErrorInfo m_lastError;
};

extern int32_t g_CPackageManagerRegistration;
void luaRegisterCPackageManager(paLuaTableScope& scope);
