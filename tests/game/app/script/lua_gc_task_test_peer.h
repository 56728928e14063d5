#pragma once
// What only tests read of a CLuaGcTask, through its friend: the class's public
// functions are the ones its users call.
#include "game/app/script/CLuaGcTask.h"

class CLuaGcTaskTestPeer {
public:
    explicit CLuaGcTaskTestPeer(const CLuaGcTask& target) : m_target(target) {}
    const paThread& getThread() const { return m_target.m_thread; }
    bool isThreadStarted() const { return m_target.m_started != 0; }

private:
    const CLuaGcTask& m_target;
};
