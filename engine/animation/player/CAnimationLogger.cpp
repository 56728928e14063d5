/*
 * Queues the body commands an animation reports and passes them to a Lua loop, oldest first. A
 * counted reference travels from the queue to m_yielded and is dropped at the following step. The
 * logger and the animation point at each other, and dispose undoes both ends.
 */
#include "engine/animation/player/CAnimationLogger.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

CAnimationLogger::~CAnimationLogger()
{
    dispose();
    // takeOldest hands over the queue's reference, so the caller has to drop it.
    while (CBodyCommand* command = takeOldest())
        command->drop();
    dropYielded();
}

void CAnimationLogger::registerWith(CPlayerAnimation* animation)
{
    if (animation == m_animation)
        return;
    dispose();
    if (!animation)
        return;
    // The earlier logger lets go before this one is set, so the animation never has two that
    // believe they are registered.
    if (CAnimationLogger* earlier = animation->getAnimationLogger())
        earlier->dispose();
    m_animation = animation;
    animation->setAnimationLogger(this);
}

void CAnimationLogger::dispose()
{
    if (!m_animation)
        return;
    // Another logger may have taken the animation since.
    if (m_animation->getAnimationLogger() == this)
        m_animation->setAnimationLogger(nullptr);
    m_animation = nullptr;
}

void CAnimationLogger::logCommand(CBodyCommand* command)
{
    // A full queue ignores the newcomer and takes no reference to it; the eight oldest stay.
    if (!command || m_count >= kCapacity)
        return;
    command->hold();
    m_queue[m_count++] = command;
}

CBodyCommand* CAnimationLogger::takeOldest()
{
    if (m_count == 0)
        return nullptr;
    CBodyCommand* oldest = m_queue[0];
    for (int32_t i = 1; i < m_count; ++i)
        m_queue[i - 1] = m_queue[i];
    m_queue[--m_count] = nullptr;
    return oldest;
}

void CAnimationLogger::dropYielded()
{
    if (m_yielded)
        m_yielded->drop();
    m_yielded = nullptr;
}

int32_t CAnimationLogger::nextPosition(int32_t previous)
{
    dropYielded();
    if (m_count == 0)
        return -1;
    // The position is a mere counter, since yieldAt takes from the front whatever the number. With
    // three commands queued the loop sees 1, 2, 3 and then -1, which ends it.
    return previous < 1 ? 1 : previous + 1;
}

CBodyCommand* CAnimationLogger::yieldAt(int32_t)
{
    // The script's value takes its own reference when pushed; this one is
    // dropped at the next step.
    dropYielded();
    m_yielded = takeOldest();
    return m_yielded;
}

// ---------------------------------------------------------------- Lua class "CAnimationLogger"

paLuaClassInfo g_CAnimationLoggerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationLogger, g_CAnimationLoggerRegistration);

void luaRegisterCAnimationLogger(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    luaBeginClass<CAnimationLogger>(scope, "CAnimationLogger")
        .ownedConstructor<>()
        .method("registerWith", &CAnimationLogger::registerWith)
        .method("dispose", &CAnimationLogger::dispose)
        .iterator("iterAnimations", &CAnimationLogger::nextPosition, &CAnimationLogger::yieldAt);
}
