/*
 * Moves the game from one state to the next through an in-between state that leaves nothing
 * loading and little garbage behind. Entering it keeps the script arguments and tells the network
 * which way the game is going; each update then runs one stage: wait for idle services, collect
 * Lua garbage in steps, collect fully twice, optionally show an inspection screen, and hand over.
 * The next state is held from construction to destruction, and the kept arguments are passed on to
 * it. The rest makes a set of names permanent and registers the class with Lua.
 */
#include "game/app/program/detail/CTransitionState.h"

#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/paInputDevice.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/app/party/CParty.h"
#include "game/app/states/CGameEngine.h"
#include "game/online/cloud/CloudStorageTitleData.h"

#include <algorithm>
#include <cstdio>

namespace {

// Services are looked up by the names scripts know them by, so a service is
// found however the application registered it.
template <class T>
T* service(CGameEngine* engine, const char* name)
{
    // The cast has no run-time check, so each caller must pair the name with the type registered
    // under it. A null engine gives null, like a service that is missing.
    return engine ? static_cast<T*>(engine->findService(name)) : nullptr;
}

// A boolean field of an argument table; false when the table or field is
// missing. Raw access: no script metamethod runs outside a protected call.
bool booleanField(const paLuaRef& table, const char* name)
{
    lua_State* L = currentLuaState;
    if (!L || table.isNone())
        return false;
    // The branches below leave one or two extra values on the stack; restoring this top removes
    // them in either case.
    const int top = lua_gettop(L);
    table.push(L);
    bool value = false;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        // Lua truth applies: nil and false give false, while any other value, even 0 or an empty
        // string, gives true.
        value = lua_toboolean(L, -1) != 0;
    }
    lua_settop(L, top);
    return value;
}

// With no current Lua state the reference is left as it is.
void releaseRef(paLuaRef& ref)
{
    if (currentLuaState)
        ref.release();
}

// The inspection screen's keys, tested in this order: pad channel, key
// channel, action.
enum InspectAction { kContinue, kFullGc, kLeakCheck, kDumpAll, kCheckpointDown, kCheckpointUp, kTextureInfo, kPendingLoads };
struct InspectKey {
    const char* padChannel;
    const char* keyChannel;
    InspectAction action;
};
// The order is a priority: inspect acts on the first entry that is down, so continuing wins over
// everything else pressed with it.
constexpr InspectKey kInspectKeys[] = {
    {"cross", "enter", kContinue},
    {"circle", "escape", kFullGc},
    {"triangle", "x", kLeakCheck},
    {"square", "z", kDumpAll},
    {"dpad-left", "key-left", kCheckpointDown},
    {"dpad-right", "key-right", kCheckpointUp},
    {"r1", "s", kTextureInfo},
    {"l1", "a", kPendingLoads},
};

constexpr uint32_t kNow = 0xFFFFFFFFu; // a checkpoint range that ends now

} // namespace

// The checkpoint set here is where the inspection screen's leak check starts, so it covers what is
// allocated from this transition's construction on. A null next state is accepted and simply not
// held.
CTransitionState::CTransitionState(CState* next)
    : m_next(next), m_startCheckpoint(int32_t(CMemory::setCheckpoint()))
{
    if (m_next)
        m_next->hold();
}

CTransitionState::~CTransitionState()
{
    releaseRef(m_argumentsA);
    releaseRef(m_argumentsB);
    if (m_next)
        m_next->drop();
}

// Both flags are read from the kept copies, so without a current Lua state they come out false,
// and the network is then told to proceed to gameplay. This runs before the stages, so the idle
// wait also sees network jobs started here.
void CTransitionState::enter(CStateMachine*, CGameEngine* engine, Time, const paLuaRef& argumentsA,
                             const paLuaRef& argumentsB)
{
    if (currentLuaState) {
        m_argumentsA.copyFrom(argumentsA);
        m_argumentsB.copyFrom(argumentsB);
    }
    m_transitionInput = booleanField(m_argumentsA, "transitionInput");
    if (CNetworkService* network = service<CNetworkService>(engine, "networkService")) {
        if (booleanField(m_argumentsB, "returningFromGameplay")) {
            network->closeAllSessions();
        } else {
            network->pauseFrontEndJobs();
            network->proceedToGameplay();
        }
    }
}

// A service that is absent counts as idle, so a missing one cannot block the transition; with a
// null engine the answer is false.
bool CTransitionState::anythingBusy(CGameEngine* engine) const
{
    if (paAssetManager* assets = service<paAssetManager>(engine, "assetManager"); assets && assets->hasPendingWork())
        return true;
    if (paTextureManager* textures = service<paTextureManager>(engine, "textureManager"); textures && textures->isBusy())
        return true;
    if (CNetworkService* network = service<CNetworkService>(engine, "networkService");
        network && network->asyncJobInProgress())
        return true;
    if (CParty* party = service<CParty>(engine, "party"); party && party->hasAsyncJobInProgress())
        return true;
    // The application makes no title data: it counts only where one exists.
    if (CloudStorageTitleData* titleData = engine ? engine->findService<CloudStorageTitleData>() : nullptr;
        titleData && titleData->isBusy())
        return true;
    if (CAnimationManager* animations = service<CAnimationManager>(engine, "animationManager");
        animations && animations->getPendingCount() > 0)
        return true;
    return false;
}

// Runs one stage per call. From the idle wait with nothing busy and a first gcStep of 0, the calls
// go idle, step, full, full, change: five updates at the least. With inspection it takes six or
// more, since the screen stays until the continue key.
void CTransitionState::update(CStateMachine* machine, CGameEngine* engine, Time time, float)
{
    paLuaHost* lua = engine ? engine->findService<paLuaHost>() : nullptr;
    switch (m_stage) {
    case kStageWaitForIdle:
        if (!anythingBusy(engine))
            m_stage = kStageGcSteps;
        break;
    case kStageGcSteps:
        // Stays here, one step per update, until gcStep returns 0, which spreads the work over
        // frames. Without a Lua host the stage passes at once.
        if (!lua || lua->gcStep(kGcStepSize) == 0)
            m_stage = kStageFullGc;
        break;
    case kStageFullGc:
        if (lua)
            lua->fullGc();
        m_stage = kStageSecondFullGc;
        break;
    // Lua frees an object with a finalizer only in a cycle after the one that finalized it, so a
    // second full collection reclaims what the first left.
    case kStageSecondFullGc:
        if (lua)
            lua->fullGc();
        m_stage = m_transitionInput ? kStageInspect : kStageChange;
        break;
    case kStageInspect:
        inspect(engine);
        break;
    default:
        // The call may destroy this object, so no member may be touched after it.
        changeToNext(machine, engine, time);
        break;
    }
}

void CTransitionState::inspect(CGameEngine* engine)
{
    CFontRenderer* fonts = service<CFontRenderer>(engine, "fontRenderer");
    CFont* font = fonts ? fonts->getDefaultFont() : nullptr;
    const vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    char checkpointLine[96];
    // The fixed text is 43 characters and an int needs at most 11, so 55 bytes with the terminator
    // fit in the 96.
    snprintf(checkpointLine, sizeof checkpointLine, "left/right: memory dump start checkpoint - %d",
             int(m_dumpCheckpoint));
    const struct {
        float x, y;
        const char* text;
    } lines[] = {
        {100, 100, "all garbage collected"},
        {120, 120, "cross: to continue to the next state ('enter' on kb)"},
        {120, 140, "circle: run full gc ('escape' on kb)"},
        {120, 160, "triangle: check for leaks again ('x' on kb)"},
        {120, 180, "square: dump all memory ('z' on kb)"},
        {120, 200, checkpointLine},
        {120, 220, "r1: print texture + texture pack info to console('s' on kb)"},
        {120, 240, "l1: print asset load monitor pending load info ('a' on kb)"},
    };
    for (const auto& line : lines)
        drawTextVirtualScreen(fonts, line.x, line.y, line.text, white, font, 1.0f, false);

    // The published manager may stand in front of the real one: it is asked as
    // the interface both share.
    CIInputControlManager* controls = service<CIInputControlManager>(engine, "controlManager");
    const CInputController* pad = controls ? controls->getController(paInputDevice::kPad, 0) : nullptr;
    const CInputController* keyboard = controls ? controls->getController(paInputDevice::kKeyboard, 0) : nullptr;
    // A channel the controller does not have gives a negative index and counts as up. The
    // controller is dereferenced only after that test, so a null one relies on getChannelIndex
    // answering with a negative index.
    const auto down = [](const CInputController* controller, const char* name) {
        const int32_t index = CInputControlManager::getChannelIndex(controller, name);
        return index >= 0 && controller->isDown(index, controller->getThreshold());
    };
    for (const InspectKey& entry : kInspectKeys) {
        if (!down(pad, entry.padChannel) && !down(keyboard, entry.keyChannel))
            continue;
        switch (entry.action) {
        case kContinue:
            // Only the stage changes here; the handover happens in the next update.
            m_stage = kStageChange;
            break;
        case kFullGc:
            if (paLuaHost* lua = engine ? engine->findService<paLuaHost>() : nullptr)
                lua->fullGc();
            break;
        case kLeakCheck:
            // Allocation tracking is off: the statistics report nothing.
            if (CMemory::collectCheckpointStats(uint32_t(m_startCheckpoint), kNow, nullptr) > 0)
                CMemory::dumpLeaks(uint32_t(m_startCheckpoint), kNow);
            break;
        case kDumpAll:
            // Unlike the leak check, this dumps without asking the statistics first, from the
            // checkpoint chosen with left and right.
            CMemory::dumpLeaks(uint32_t(m_dumpCheckpoint), kNow);
            break;
        case kCheckpointDown:
            m_dumpCheckpoint = std::max(m_dumpCheckpoint - 1, 0);
            break;
        case kCheckpointUp:
            // The limit is one below the current checkpoint: with getCheckpoint at 5, going up
            // from 3 gives 4, and going up again stays at 4.
            m_dumpCheckpoint = std::min(m_dumpCheckpoint + 1, int32_t(CMemory::getCheckpoint()) - 1);
            break;
        case kTextureInfo:
            break; // nothing to print in this program
        case kPendingLoads:
            if (CAssetLoadMonitor* monitor = service<CAssetLoadMonitor>(engine, "assetLoadMonitor"))
                monitor->printPendingLoads();
            break;
        }
        // One key per update: entries further down the table are not looked at once one has acted.
        return;
    }
}

void CTransitionState::changeToNext(CStateMachine* machine, CGameEngine* engine, Time time)
{
    CMemory::setCheckpoint();
    if (!machine)
        return;
    // The change exits and drops this transition, which may destroy it: the
    // next state gets copies of the argument references, released after.
    paLuaRef argumentsA;
    paLuaRef argumentsB;
    // Kept in a local because the release after the change needs the state the copies were made
    // in, whatever is current by then.
    lua_State* L = currentLuaState;
    if (L) {
        argumentsA.copyFrom(m_argumentsA);
        argumentsB.copyFrom(m_argumentsB);
    }
    machine->changeState(engine, m_next, true, time, argumentsA, argumentsB);
    if (L) {
        // Makes that state current again for the two releases. The transition's own references are
        // separate and are released by its destructor.
        const paLuaCurrentState current(L);
        argumentsA.release();
        argumentsB.release();
    }
}

// ---- Permanent names --------------------------------------------------------------

void internStartupNames()
{
    // Later calls return at once. The flag is a plain bool set before the loop, without a lock, so
    // the first call must not overlap another.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const char* const kNames[] = {
        "AnimU_Catch_Run_Dive",     "SetCatch",           "actorModelPool",         "playerIdentityPool",
        "AnimU_TwoHands_Low_Left",  "AnimU_TwoHands_Low_Right", "AnimU_TwoHands_Left", "AnimU_TwoHands_Right",
        "AnimU_TwoHands_High_Left", "AnimU_TwoHands_High_Right", "AnimU_OneHand_Left", "AnimU_OneHand_Right",
        "AnimU_Dive_Left",          "AnimU_Dive_Right",   "Uninitialised",
    };
    for (const char* name : kNames) {
        // A permanent record is never freed, whatever its references.
        paString permanent = paString::makePermanent(name);
        (void)permanent;
    }
}

// ---- Lua ----------------------------------------------------------------------------

paLuaClassInfo g_CTransitionStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTransitionState, g_CTransitionStateRegistration);

const paLuaClassInfo* CTransitionState::getClassInfo() const { return &g_CTransitionStateClassInfo; }

void luaRegisterCTransitionState(paLuaTableScope& scope)
{
    // Runs the base class's registration first, so that CState is known when the class below names
    // it as its base.
    luaRunClassRegistration(scope, g_CStateRegistration);
    luaBeginClass<CTransitionState, CState>(scope, "CTransitionState")
        .handleConstructor<CState*>()
        .method("enter", &luaStateEnter)
        .method("exit", &luaStateExit)
        .method("update", &luaStateUpdate);
}
