#pragma once
// One machine of the headless over played in lock-step by two machines: its
// network, its "Simulation" package manager and its connection to the other
// machine. Machine 0, the session's host, makes the fielding side's
// decisions; machine 1, the joiner, the batting side's.
//
// Each step (one display frame of package time, counted from the first step
// after the machines were joined): receive, finish this step's package with
// the draws sent since the last step (COverDrawRequest), send, then queue the
// draws of every package that became solid, in the solid order, for
// takeDraw (over a LAN session the controller's update receives and sends
// for the network, once a frame). Both machines take the same draws in the
// same order; nothing from a clock or an address reaches them.
//
// The lockstep folder: COverDrawRequest (registered after the simulation's
// types) and this machine (a network, a "Simulation" package manager, the
// connection to the other machine; joined by loopback in one process, or over
// a LAN session of its own session connector, the host admitting the first
// member that asks and the joiner searching until it finds one, the session
// attached to a session controller whose network the machine then uses: the
// host welcomes the joiner, and the joiner is joined once the welcome came).
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdint>

class CConnection;
class CMarshaller;
class CNetwork;
class CPackageManager;
class CSessionConnector;
class CSessionController;
class PANetSession;
class COverLockstepMachine;
PA_LUA_CLASS(COverLockstepMachine, g_COverLockstepMachineClassInfo);

class COverLockstepMachine {
public:
    static constexpr int32_t kHost = 0;
    static constexpr int32_t kJoiner = 1;
    static constexpr int64_t kStepMicroseconds = 16'667;
    using LuaMachine = paLuaRange<0, 1, "the machine is 0 (the host) or 1 (the joiner)">;
    using LuaDraw = paLuaRange<0, (1 << 24) - 1, "a draw is a whole number from 0 to 2^24 - 1">;

    // The marshaller must know "COverDrawRequest" (the program's does).
    COverLockstepMachine(CMarshaller* marshaller, int32_t machine);
    COverLockstepMachine(CMarshaller* marshaller, LuaMachine machine);
    ~COverLockstepMachine();
    COverLockstepMachine(const COverLockstepMachine&) = delete;
    COverLockstepMachine& operator=(const COverLockstepMachine&) = delete;

    // Joins machines 0 and 1 of one process through a pair of loopback
    // connections that deliver at the next step, in order. False when they
    // are not machines 0 and 1 or either is joined or on a LAN already.
    static bool joinLoopback(COverLockstepMachine& host, COverLockstepMachine& joiner);

    // A draw for this step's package.
    void send(LuaDraw draw);
    // One lock-step step; false (and nothing done) before the machine is
    // joined or once it has an error.
    bool step();
    // The next draw of the solid packages, or none.
    paLuaOptional<int32_t> takeDraw();

    // LAN, through a session connector of the machine's own: machine 0
    // hosts a session and admits the first member that asks; machine 1
    // searches until it finds one and joins it. False when the machine is
    // not that one or has started or joined already. update does the session's work
    // once a frame (wall seconds, which drive only the session's timers and
    // clock): the connector, then the session controller; the machine is
    // joined once the controller attached the session and, on the joiner,
    // the host's welcome came (within 25 s, or the LAN fails).
    bool hostLan();
    bool joinLan();
    void update(float seconds);
    // The next session event as a line of text ("hosting ...", "joined ..."), or none.
    paLuaOptional<const char*> takeEvent();
    // The other machine left the session (or the session was lost).
    bool peerLeft() const { return m_peerLeft; }
    // Leaves the session (the host closes it).
    void leave();

    int32_t machine() const { return m_machine; }
    bool isJoined() const;
    int32_t steps() const { return m_step; }
    // Draws this machine has sent.
    int32_t drawsSent() const { return m_sent; }
    // The first error of the network or the package manager ("" when none).
    const char* errorText();

private:
    friend class COverLockstepMachineTestPeer; // what only tests read
    class SessionListener;
    enum LanStage : int32_t { kLanNone, kLanHosting, kLanFinding, kLanJoining, kLanLive, kLanEnded };

    void join(CConnection* remote);
    // The connector, the listener and the session controller of a LAN machine.
    void startLan();
    // The stages of update.
    void hostStep();
    void findStep();
    void joinStep();
    void playStep(float seconds);
    bool startFinder();
    // The live session of the machine's call, or null.
    PANetSession* session() const;
    // The same while the host or join task runs; a failed call is the
    // LAN's error, told as the failure.
    PANetSession* awaitSession(const char* failure);
    // Keeps the first LAN failure.
    void failLan(const char* what, uint32_t code, uint32_t nativeCode);
    // Queues a session event's line (the oldest goes when the queue is full).
    void tell(const char* format, ...);

    int32_t m_machine;
    CNetwork* m_network;                // lifetime: owned, or the session controller's over a LAN
    CPackageManager* m_manager;         // lifetime: owned
    CConnection* m_remote = nullptr;    // lifetime: owned; the network holds it until the destructor takes it out
    int32_t m_step = 0;
    int32_t m_sent = 0;
    paGrowArray<int32_t> m_outgoing;
    paGrowArray<int32_t> m_solid;
    int32_t m_solidRead = 0;
    char m_errorText[160] = {};
    bool m_peerLeft = false;
    CSessionConnector* m_connector = nullptr; // lifetime: owned (the LAN's sessions and finders), after the connection
    SessionListener* m_listener = nullptr;    // lifetime: owned; destroying it takes it off the session's list
    CSessionController* m_controller = nullptr; // lifetime: owned (with its network), before the connector
    Time m_lanTime;
    bool m_joinedOnce = false;
    LanStage m_lan = kLanNone;
    int32_t m_call = -1;   // the session's handle id
    int32_t m_finder = -1; // the finder's id
    int32_t m_remoteMember = -1;
    char m_lanError[160] = {};
    static constexpr int32_t kEventSlots = 8;
    char m_events[kEventSlots][96] = {};
    int32_t m_eventFirst = 0;
    int32_t m_eventCount = 0;
};

extern int32_t g_COverLockstepMachineRegistration;
void luaRegisterCOverLockstepMachine(paLuaTableScope& scope);
