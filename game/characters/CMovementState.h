#pragma once
// What a player's movement controller is doing now: moving, strafing,
// starting, turning, turning on the spot, idling or stopping. A state owns at
// most one body command, writes its locomotion inputs each step and says
// which state comes next. The kinds live with the movement (game/movement);
// this is their common interface and the table they live in.
//
// States own body commands and follow-on states, so they cannot sit in the
// game-state blocks that are copied byte for byte. They live in one table of
// pooled slots; a pool record names its state by slot and generation
// (CMovementStateHandle), and a handle whose slot was freed or reused reads
// as no state. A full table makes no state: the caller carries on without one.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class CBodyCommand;
class CPlayerAnimation;
struct CIdleAnimateChannels;
struct CIdleSelectionContext;
struct CMovementAttributes;
struct CMovementConfig;
struct CMovementIntent;
struct CPositionInfo;
struct CVelocityInfo;

// One player's inputs to a state's operations for a step. The controller
// fills it; pointers are never null while a state runs.
struct CMovementStateStep {
    const CMovementIntent* intent = nullptr;
    const CPositionInfo* position = nullptr;
    const CVelocityInfo* velocity = nullptr;
    CPlayerAnimation* animation = nullptr;
    const CMovementAttributes* attributes = nullptr;
    const CMovementConfig* config = nullptr;
    float dt = 0;
    Time now{};
};

// A pool record's name for a state: slot and generation (0: none).
struct CMovementStateHandle {
    uint32_t slot = 0;
    uint32_t generation = 0;

    bool operator==(const CMovementStateHandle&) const = default;
};

class CMovementState {
public:
    CMovementState() = default;
    CMovementState(const CMovementState&) = delete;
    CMovementState& operator=(const CMovementState&) = delete;

    // Slot order of the kinds' operations; each returns the state that
    // holds after it (this, a follow-on, or a new state; null: none).
    virtual CMovementState* update(const CMovementStateStep& step);
    virtual CMovementState* preCheck(const CMovementStateStep& step);
    virtual void play(CPlayerAnimation& animation, bool queue);
    virtual void apply(const CMovementStateStep& step, CIdleSelectionContext& selection,
                       CIdleAnimateChannels& channels);
    virtual bool canInterrupt(float desiredSpeed) const;
    virtual bool isTurning() const;
    // The kind's name, interned ("Moving").
    virtual const paString& name() const = 0;
    // The command has finished (a state without a command has nothing left).
    virtual bool animationFinished() const;

    // 0 before the command plays, 1 once it finished, else its fraction; a
    // state without a command has played out (1).
    float timeFraction() const;
    // Seconds of the command's clip left at its rate (1000 at rate 0; 0
    // without a command).
    float timeRemaining() const;

    // Counted references: the controller's record and a preceding state's
    // follow-on each hold one; the last release frees the slot.
    void addRef() { ++m_refs; }
    void release();
    CMovementStateHandle handle() const { return {m_slot, m_generation}; }

    // Takes a reference on the command (null: none) and drops the old one.
    void setBodyCommand(CBodyCommand* command);

    Time creationTime{};
    CBodyCommand* bodyCommand = nullptr; // lifetime: a counted reference (setBodyCommand)
    // The movement unit the state was made for (the controller compares it).
    CAnimUnitRef unit;
    paString idleGroupName; // the idle states' group; empty for the others
    vec2 targetPosition{};
    bool hasTargetPosition = false;
    Time targetTime{};
    bool hasTargetTime = false;

protected:
    virtual ~CMovementState();

private:
    friend class CMovementStateTable;
    uint32_t m_slot = 0;
    uint32_t m_generation = 0;
    int32_t m_refs = 0;
};

// The state table: a fixed number of slots of kSlotSize bytes each, taken
// lowest first, so the same sequence of makes and releases gives the same
// slots and generations on every machine.
class CMovementStateTable {
public:
    static constexpr int32_t kCapacity = 1024;
    static constexpr size_t kSlotSize = 256;

    // A new state of kind T in a free slot with no reference yet, or null
    // when the table is full.
    template <class T, class... A>
    static T* make(A&&... args)
    {
        static_assert(sizeof(T) <= kSlotSize && alignof(T) <= 16, "a movement state fits its slot");
        void* at = takeSlot();
        if (!at)
            return nullptr;
        T* state = ::new (at) T(std::forward<A>(args)...);
        stamp(state, at);
        return state;
    }
    // The live state of the handle, or null.
    static CMovementState* resolve(const CMovementStateHandle& handle);
    static int32_t liveCount();

private:
    friend class CMovementState;
    static void* takeSlot();
    static void stamp(CMovementState* state, void* at);
    static void freeSlot(uint32_t slot);
};

// A state in Lua: its handle, resolved on each call (a state gone is a Lua error).
PA_LUA_VALUE_CLASS(CMovementStateHandle, g_CMovementStateClassInfo);
// "CMovementState": __eq, getInstanceName, getAnimTimeRemaining.
extern int32_t g_CMovementStateRegistration;
void luaRegisterCMovementState(paLuaTableScope& scope);
