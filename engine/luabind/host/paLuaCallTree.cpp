/*
 * Turns the live Lua stack into a path in a tree of frame texts. findPath goes from the outermost
 * frame inward, making the nodes that are missing, and add carries a change from the node it
 * returned up to the root. m_nodes holds every node, so clear needs no tree walk. reset must come
 * before findPath, which starts at the root.
 */
#include "engine/luabind/host/paLuaCallTree.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"

#include <lua.hpp>

#include <new>

namespace {

// Short source (at most LUA_IDSIZE), a line number and a function name cut
// to what is left: room enough that two frames differ by their text.
constexpr int32_t kFrameNameSize = 256;

paString frameName(lua_State* L, lua_Debug* frame)
{
    // "Snl" only reads the frame; "f" or "L" would push onto the stack.
    lua_getinfo(L, "Snl", frame);
    char text[kFrameNameSize];
    // The current line is part of the text, so calls made from two lines of one function become
    // separate nodes.
    formatToBuffer(text, sizeof text, "%s(%d): %s", frame->short_src, frame->currentline,
                   frame->name ? frame->name : "<>");
    return paString::fromCString(text);
}

} // namespace

paLuaCallNode* paLuaCallTree::makeNode(paLuaCallNode* parent, const paString& name)
{
    paLuaCallNode* node = new (paAlloc(int32_t(sizeof(paLuaCallNode)))) paLuaCallNode(parent, name);
    if (!m_nodes.pushBack())
        paFatal("the Lua call tree cannot grow past %d nodes", m_nodes.getCount());
    m_nodes[m_nodes.getCount() - 1] = node;
    return node;
}

void paLuaCallTree::reset()
{
    clear();
    m_root = makeNode(nullptr, paString::fromCString(kRootName));
}

void paLuaCallTree::clear()
{
    for (paLuaCallNode* node : m_nodes) {
        node->~paLuaCallNode();
        paFree(node);
    }
    m_nodes.clear();
    m_root = nullptr;
}

paLuaCallNode* paLuaCallTree::findPath(lua_State* L)
{
    lua_Debug frame;
    int32_t levels = 0;
    // Level 0 is the running function, so the levels are counted first: three frames are visited
    // as 2, 1, 0. With no frames the root is returned.
    while (lua_getstack(L, levels, &frame))
        ++levels;
    paLuaCallNode* node = m_root;
    for (int32_t level = levels - 1; level >= 0; --level) {
        lua_getstack(L, level, &frame);
        const paString name = frameName(L, &frame);
        paLuaCallNode* child = node->children.findStringValue(name);
        if (!child) {
            child = makeNode(node, name);
            bool found;
            const int32_t index = node->children.insertStringKey(name, &found);
            node->children.slotAt(index).value = child;
        }
        node = child;
    }
    return node;
}

void paLuaCallTree::add(paLuaCallNode* node, int32_t delta)
{
    for (; node; node = node->parent) {
        // Added as unsigned so that it wraps: 2147483647 plus 1 gives -2147483648, and peak keeps
        // the higher value.
        node->current = int32_t(uint32_t(node->current) + uint32_t(delta));
        if (node->current > node->peak)
            node->peak = node->current;
    }
}
