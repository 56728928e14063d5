#pragma once
// A scene node as scripts see it: a value that names a node of a database
// by the node's handle and the database's handle, never by address. Every
// use finds the node again (resolve); a node that was destroyed, or whose
// database was, is a Lua error naming CNode. The value keeps nothing alive.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class PNode;
struct lua_State;

struct CNode {
    uint64_t node = 0;     // PNode::getHandle
    uint32_t database = 0; // PDatabase::getHandle
    uint32_t reserved = 0;

    // The value naming the node (an empty value for null).
    static CNode of(const PNode* node);
    // The live node, or null once it or its database was destroyed.
    PNode* resolve() const;
    // The live node, else the Lua error naming CNode.
    PNode* check(lua_State* L) const;
};

PA_LUA_VALUE_CLASS(CNode, g_CNodeClassInfo);
extern int32_t g_CNodeRegistration;
void luaRegisterCNode(paLuaTableScope& scope);
// Pushes the node as a CNode, or nil for null.
int luaPushNode(lua_State* L, const PNode* node);
