#pragma once
// Counts the Lua state's growing allocations (a new block, or a resize to a
// larger size) per Lua call path while installed: each adds 1 along its path
// in the call tree. The counts live in memory only and go with the tree.
#include "engine/luabind/host/CILuaProfiler.h"

class CLuaAllocationCounter : public CILuaProfiler {
public:
    CLuaAllocationCounter() = default;
    ~CLuaAllocationCounter() override = default;

protected:
    void record(paLuaCallNode* path, void* oldBlock, void* newBlock, size_t oldSize, size_t newSize) override;
    bool wantsPath(void*, size_t oldSize, size_t newSize) const override { return newSize > oldSize; }
};

PA_LUA_CLASS(CLuaAllocationCounter, g_CLuaAllocationCounterClassInfo);
// Binds "CLuaAllocationCounter" (base CILuaProfiler, whose install and remove it uses).
void luaRegisterCLuaAllocationCounter(paLuaTableScope& scope);
