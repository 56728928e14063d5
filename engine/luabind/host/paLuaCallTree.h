#pragma once
// A tree of Lua call paths with a running value and its peak per path: the
// memory tracer adds bytes along the path that allocated them, the allocation
// counter adds one per growing allocation. The root is "main"; a child is
// named after its frame: "<short source>(<line>): <function name>", "<>"
// for a function without a name.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

#include <cstdint>

struct lua_State;

struct paLuaCallNode {
    struct Child {
        paString key;
        paLuaCallNode* value;
    };

    paLuaCallNode* parent; // null for the root
    paString name;
    paHashMap<Child, paStringKey> children;
    int32_t current = 0;
    int32_t peak = 0;

    paLuaCallNode(paLuaCallNode* parentNode, const paString& nodeName) : parent(parentNode), name(nodeName) {}
};

class paLuaCallTree {
public:
    static constexpr const char* kRootName = "main";

    paLuaCallTree() = default;
    ~paLuaCallTree() { clear(); }
    paLuaCallTree(const paLuaCallTree&) = delete;
    paLuaCallTree& operator=(const paLuaCallTree&) = delete;

    // Frees every node and makes a new root.
    void reset();
    // Frees every node; no root is left.
    void clear();

    // The node of the path of L's current call stack, outermost frame first,
    // made where missing. Only reads the stack: callers take the path before
    // an allocation that may move the stack itself.
    paLuaCallNode* findPath(lua_State* L);
    // Adds delta to the node and each of its ancestors, raising their peaks.
    static void add(paLuaCallNode* node, int32_t delta);

    paLuaCallNode* getRoot() const { return m_root; }
    // Every node, the root first, in the order they were made.
    const paGrowArray<paLuaCallNode*>& getNodes() const { return m_nodes; }

private:
    paLuaCallNode* makeNode(paLuaCallNode* parent, const paString& name);

    paLuaCallNode* m_root = nullptr;
    paGrowArray<paLuaCallNode*> m_nodes;
};
