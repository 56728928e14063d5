#pragma once
// A Lua value as the debugger's wire carries it, and one node of the variable
// trees the host keeps for the debugger (the locals of a frame, a watch).
//
// The host keeps its own copy of each tree and sends only the nodes that
// changed, went away or are expanded; a refresh first prunes the tree (a
// child the last refresh did not see goes), then rebuilds it from the Lua
// values with child().
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"

#include <cstddef>
#include <cstdint>

class SendMessageBuffer;

// Numbers and booleans inline, every other value by an id that names it while
// the debugger is attached. Types -1 to -4 are the wire's pseudo values (no
// value, and the keys of the metatable, environment and upvalue entries).
struct LuaDebuggerWireValue {
    static constexpr int32_t kNoValue = -1;
    static constexpr int32_t kMetatableKey = -2;
    static constexpr int32_t kEnvironmentKey = -3;
    static constexpr int32_t kUpvaluesKey = -4;
    static constexpr int32_t kNumberType = 3; // LUA_TNUMBER

    int32_t type;
    int32_t id; // boolean 0/1, a value id, or 0
    double number;

    static LuaDebuggerWireValue pseudo(int32_t type) { return {type, 0, 0.0}; }
    // Equal types and, for numbers, equal doubles, otherwise equal ids.
    bool sameAs(const LuaDebuggerWireValue& other) const
    {
        return type == other.type && (type == kNumberType ? number == other.number : id == other.id);
    }
    // The type, then the number or the int.
    void write(SendMessageBuffer& out) const;
};

class LuaDebuggerNode {
public:
    enum Kind : int32_t { Kind_Root = 0, Kind_Local = 1, Kind_Upvalue = 2, Kind_Watch = 3, Kind_Member = 4 };
    enum Flags : uint16_t { Flag_Valid = 1, Flag_Expanded = 2, Flag_HasEntries = 4, Flag_HasExtras = 8 };

    LuaDebuggerNode(const LuaDebuggerWireValue& key, const LuaDebuggerWireValue& value, int32_t kind);
    ~LuaDebuggerNode();
    LuaDebuggerNode(const LuaDebuggerNode&) = delete;
    LuaDebuggerNode& operator=(const LuaDebuggerNode&) = delete;

    // Clears the node's marks for a refresh; valid children are pruned in
    // turn, the others (already sent as not valid) are deleted.
    void prune();
    // The child with an equal key, or null.
    LuaDebuggerNode* findChild(const LuaDebuggerWireValue& key);
    // The child with an equal key, made when missing; a new child, or one
    // whose value or kind differ, is marked changed. Marked valid. Null only
    // when memory runs out.
    LuaDebuggerNode* child(const LuaDebuggerWireValue& key, const LuaDebuggerWireValue& value, int32_t kind);
    void clearChildren();
    int32_t getChildCount() const { return m_children.getCount(); }
    LuaDebuggerNode* getChild(int32_t index) const { return m_children[index]; }

    // A node goes out when it changed, went away or is expanded.
    bool isSent() const { return changed || !valid || expanded; }
    uint16_t flags() const;
    // Key, value, flags, kind, then the children that go out.
    void write(SendMessageBuffer& out) const;
    // The count of the children that go out, then those children.
    void writeChildren(SendMessageBuffer& out) const;

    LuaDebuggerWireValue key;
    LuaDebuggerWireValue value;
    int32_t kind;
    bool expanded = false;
    bool hasEntries = false;
    bool hasExtras = false;
    bool valid = true;
    bool changed = true;

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    // Past this many children a node finds them through its index; below, a
    // scan is quicker than a hash.
    static constexpr int32_t kIndexFrom = 16;

    // The index's key: a wire value as 64 bits, equal exactly when the wire
    // values are (numbers by their bits, 0 and -0 alike; other values as a
    // NaN pattern that carries the type and the id).
    struct IndexKey {
        using Type = uint64_t;
        static constexpr bool kStrings = false;
        static uint32_t hash(const void* key);
        static Type defaultEmpty() { return ~uint64_t(0); }
    };
    struct IndexSlot {
        uint64_t key;
        int32_t child; // index in m_children
    };
    // False for a key that is never equal to anything (a NaN number).
    static bool indexKeyOf(const LuaDebuggerWireValue& key, uint64_t* out);
    void indexChild(int32_t child);
    void rebuildIndex();

    // In the order the refreshes first met them; both grow geometrically, so
    // a table of any size expands in time proportional to its entries.
    paGrowArray<LuaDebuggerNode*> m_children;
    paHashMap<IndexSlot, IndexKey> m_index;
};
