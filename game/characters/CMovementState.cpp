/*
 * Keeps movement states in a fixed array of slots and supplies their default behaviour, body
 * command ownership and Lua handle class. Making a state takes a slot and stamps it with a new
 * generation; the last release destroys the state and gives the slot back. Lua calls go through
 * resolve, which checks a handle against the slot's use flag and generation.
 */
#include "game/characters/CMovementState.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

// Raw bytes, so that states of different kinds can be built in the same slot over time.
struct alignas(16) Slot {
    unsigned char bytes[CMovementStateTable::kSlotSize];
};

// Main thread only (the movement controller's process and its scripts).
Slot s_slots[CMovementStateTable::kCapacity];
// Generation 0 names nothing, so a slot's first state is generation 1.
uint32_t s_generations[CMovementStateTable::kCapacity];
bool s_used[CMovementStateTable::kCapacity];
int32_t s_live = 0;
// Every slot below it is taken: the search for a free slot starts there.
int32_t s_firstFree = 0;

} // namespace

// Drops the state's reference on its command, which would otherwise outlive its owner's claim.
CMovementState::~CMovementState() { setBodyCommand(nullptr); }

CMovementState* CMovementState::update(const CMovementStateStep&) { return this; }
CMovementState* CMovementState::preCheck(const CMovementStateStep&) { return this; }
void CMovementState::play(CPlayerAnimation&, bool) {}
void CMovementState::apply(const CMovementStateStep&, CIdleSelectionContext&, CIdleAnimateChannels&) {}
bool CMovementState::canInterrupt(float) const { return true; }
bool CMovementState::isTurning() const { return false; }

bool CMovementState::animationFinished() const { return !bodyCommand || bodyCommand->state == kBodyCommand_Finished; }

float CMovementState::timeFraction() const
{
    if (bodyCommand)
        return bodyCommand->getTimeFraction();
    return animationFinished() ? 1.0f : 0.0f;
}

float CMovementState::timeRemaining() const
{
    if (!bodyCommand)
        return 0.0f;
    const float rate = bodyCommand->getPlayRate();
    if (rate == 0.0f)
        return 1000.0f;
    // A 2 s clip a quarter played at rate 1.5 has 2 * 0.75 / 1.5 = 1 s left.
    return bodyCommand->getAnimDuration() * (1.0f - timeFraction()) / rate;
}

void CMovementState::release()
{
    if (--m_refs > 0)
        return;
    // The slot number is copied out because the member is gone after the destructor. The slot
    // stays marked used until then, so nothing made meanwhile can land in it.
    const uint32_t slot = m_slot;
    this->~CMovementState();
    CMovementStateTable::freeSlot(slot);
}

void CMovementState::setBodyCommand(CBodyCommand* command)
{
    // Hold comes before drop so that setting the same command again cannot let its last reference
    // go.
    if (command)
        command->hold();
    if (bodyCommand)
        bodyCommand->drop();
    bodyCommand = command;
}

void* CMovementStateTable::takeSlot()
{
    for (int32_t i = s_firstFree; i < kCapacity; ++i) {
        if (!s_used[i]) {
            s_used[i] = true;
            // With slots 0 to 4 taken, freeing 2 moves the start back to 2; the next make takes 2,
            // and the one after passes 3 and 4 to take 5.
            s_firstFree = i + 1;
            ++s_live;
            return s_slots[i].bytes;
        }
    }
    return nullptr;
}

void CMovementStateTable::stamp(CMovementState* state, void* at)
{
    const uint32_t slot = uint32_t((static_cast<Slot*>(at) - s_slots));
    state->m_slot = slot;
    // A new generation on each make stops handles to the slot's earlier states from matching.
    state->m_generation = ++s_generations[slot];
    if (state->m_generation == 0) // wrapped: 0 names nothing
        state->m_generation = s_generations[slot] = 1;
}

void CMovementStateTable::freeSlot(uint32_t slot)
{
    s_used[slot] = false;
    --s_live;
    if (int32_t(slot) < s_firstFree)
        s_firstFree = int32_t(slot);
}

CMovementState* CMovementStateTable::resolve(const CMovementStateHandle& handle)
{
    // The range test must precede the array reads, since a handle's slot may be any number.
    if (handle.generation == 0 || handle.slot >= uint32_t(kCapacity) || !s_used[handle.slot] ||
        s_generations[handle.slot] != handle.generation)
        return nullptr;
    return std::launder(reinterpret_cast<CMovementState*>(s_slots[handle.slot].bytes));
}

int32_t CMovementStateTable::liveCount() { return s_live; }

// ---------------------------------------------------------------- Lua class "CMovementState"

paLuaClassInfo g_CMovementStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementState, g_CMovementStateRegistration);

namespace {

CMovementState& liveState(lua_State* L, const CMovementStateHandle& handle)
{
    CMovementState* state = CMovementStateTable::resolve(handle);
    // luaL_error does not return, so the dereference below is not reached with null.
    if (!state)
        luaL_error(L, "CMovementState: the state has ended");
    return *state;
}
paString stateInstanceName(const CMovementStateHandle& handle, lua_State* L) { return liveState(L, handle).name(); }
float stateAnimTimeRemaining(const CMovementStateHandle& handle, lua_State* L)
{
    return liveState(L, handle).timeRemaining();
}

} // namespace

void luaRegisterCMovementState(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementStateHandle>(scope, "CMovementState", 0, nullptr, false)
        .equality()
        .method("getInstanceName", &stateInstanceName)
        .method("getAnimTimeRemaining", &stateAnimTimeRemaining);
}
