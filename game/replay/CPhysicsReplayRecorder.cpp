#include "game/replay/CPhysicsReplayRecorder.h"

#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/replay/CPhysicsReplaySystem.h"

void CPhysicsReplayRecorder::attachTo(CPhysicsSimulationTask* task) { task->setReplayRecorder(this); }

void CPhysicsReplayRecorder::recordPhysicsState(const CPhysicsState& state)
{
    lua_State* L = currentLuaState;
    if (!L)
        return;
    if (CPhysicsReplaySystem* system = m_system.get<CPhysicsReplaySystem>(L))
        system->recordSnapshot(L, state);
}
