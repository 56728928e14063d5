#pragma once
// A developer aid: collects the body commands a player animation starts
// (the first eight since the last look), so that a script can list them.
// It only holds counted references; what plays is not changed.
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBodyCommand;
class CPlayerAnimation;

class CAnimationLogger final : public CBodyCommandListener {
public:
    static constexpr int32_t kCapacity = 8;

    CAnimationLogger() = default;
    ~CAnimationLogger();
    CAnimationLogger(const CAnimationLogger&) = delete;
    CAnimationLogger& operator=(const CAnimationLogger&) = delete;

    // Makes this the animation's logger (leaving any earlier animation).
    void registerWith(CPlayerAnimation* animation);
    // Leaves the animation it is registered with; nothing when none.
    void dispose();
    // Keeps a counted reference while fewer than kCapacity are queued.
    void logCommand(CBodyCommand* command);

    int32_t getCount() const { return m_count; }
    CPlayerAnimation* getAnimation() const { return m_animation; }
    // Removes the oldest command and hands over its reference (null when
    // the queue is empty).
    CBodyCommand* takeOldest();

    // Iteration positions 1, 2, ... while commands remain; each step hands
    // the oldest to the script and drops it from the queue.
    int32_t nextPosition(int32_t previous);
    CBodyCommand* yieldAt(int32_t position);

    void onCommandStarted(CBodyCommand* command) override { logCommand(command); }
    // The channel is done with it; the animation still names it.
    void destroy() override {}

private:
    void dropYielded();

    CBodyCommand* m_queue[kCapacity] = {}; // lifetime: counted references (hold/drop)
    int32_t m_count = 0;
    CBodyCommand* m_yielded = nullptr; // lifetime: a counted reference; the one the loop was last given
    CPlayerAnimation* m_animation = nullptr; // lifetime: the animation's destructor disposes its logger
};

PA_LUA_CLASS(CAnimationLogger, g_CAnimationLoggerClassInfo);
extern int32_t g_CAnimationLoggerRegistration;
void luaRegisterCAnimationLogger(paLuaTableScope& scope);
