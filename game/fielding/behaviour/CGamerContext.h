#pragma once
// Whether a gamer controls a player this step, after the switching grace
// period: one record per player in the pool "gamerContextPool", written by
// CGamerContextProcess. The gamer is one of the match's CGamers; scripts
// see it only while that CGamers lives.
//
// The behaviour folder: the per-player records (CPermanentName,
// CBehaviourTableHandle, CControllerHandle, this context); the processes
// CGamerContextProcess, CBehaviourTableSelectProcess,
// CControllerSelectProcess, CControllerUpdateProcess; gamer switches
// (CGamerChangeRequest); the umpires' knowledge jobs (CUmpireBallKnowledge,
// paUmpireKnowledgeJobs.h) and flowchart (CUmpireFlowchart).
#include "engine/luabind/paLuaClassInfo.h"

class CGamer;

struct CGamerContext {
    CGamer* gamer = nullptr;
    bool gracePeriodActive = false;
    bool isControlledByGamer = false;
    bool gamerSemiAssisted = false; // not seen by scripts
};

PA_LUA_VALUE_CLASS(CGamerContext, g_CGamerContextClassInfo);
// Binds "CGamerContext": `gamer`, `gracePeriodActive`, `isControlledByGamer`.
extern int32_t g_CGamerContextRegistration;
void luaRegisterCGamerContext(paLuaTableScope& scope);
