#include "engine/luabind/debugger/LuaDebuggerNode.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/debugger/SendMessageBuffer.h"

void LuaDebuggerWireValue::write(SendMessageBuffer& out) const
{
    out.writeInt(type);
    if (type == kNumberType)
        out.writeNumber(number);
    else
        out.writeInt(id);
}

void* LuaDebuggerNode::operator new(size_t size) { return paAllocObject(size, nullptr, "a Lua debugger node"); }

void LuaDebuggerNode::operator delete(void* block) { paFree(block); }

LuaDebuggerNode::LuaDebuggerNode(const LuaDebuggerWireValue& key, const LuaDebuggerWireValue& value, int32_t kind)
    : key(key), value(value), kind(kind)
{
}

LuaDebuggerNode::~LuaDebuggerNode() { clearChildren(); }

void LuaDebuggerNode::clearChildren()
{
    for (LuaDebuggerNode* node : m_children)
        delete node;
    m_children.clear();
    m_cursor = 0;
}

void LuaDebuggerNode::prune()
{
    hasEntries = hasExtras = valid = changed = false;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_children.getCount(); ++i) {
        LuaDebuggerNode* node = m_children[i];
        if (node->valid) {
            node->prune();
            m_children[kept++] = node;
        } else {
            delete node;
        }
    }
    while (m_children.getCount() > kept)
        m_children.removeAt(m_children.getCount() - 1);
    m_cursor = 0;
}

LuaDebuggerNode* LuaDebuggerNode::findChild(const LuaDebuggerWireValue& wanted)
{
    const int32_t count = m_children.getCount();
    for (int32_t step = 0; step < count; ++step) {
        const int32_t at = (m_cursor + step) % count;
        if (m_children[at]->key.sameAs(wanted)) {
            m_cursor = (at + 1) % count;
            return m_children[at];
        }
    }
    return nullptr;
}

LuaDebuggerNode* LuaDebuggerNode::child(const LuaDebuggerWireValue& childKey, const LuaDebuggerWireValue& childValue,
                                        int32_t childKind)
{
    LuaDebuggerNode* node = findChild(childKey);
    if (!node) {
        LuaDebuggerNode** slot = m_children.pushBack();
        if (!slot)
            return nullptr;
        node = new LuaDebuggerNode(childKey, childValue, childKind);
        *slot = node;
    } else if (!node->value.sameAs(childValue) || node->kind != childKind) {
        node->value = childValue;
        node->kind = childKind;
        node->changed = true;
    }
    node->valid = true;
    return node;
}

uint16_t LuaDebuggerNode::flags() const
{
    return uint16_t((valid ? Flag_Valid : 0) | (expanded ? Flag_Expanded : 0) | (hasEntries ? Flag_HasEntries : 0) |
                    (hasExtras ? Flag_HasExtras : 0));
}

void LuaDebuggerNode::write(SendMessageBuffer& out) const
{
    key.write(out);
    value.write(out);
    out.writeShort(flags());
    out.writeShort(uint16_t(kind));
    writeChildren(out);
}

void LuaDebuggerNode::writeChildren(SendMessageBuffer& out) const
{
    int32_t count = 0;
    for (const LuaDebuggerNode* node : m_children)
        count += node->isSent() ? 1 : 0;
    out.writeInt(count);
    for (const LuaDebuggerNode* node : m_children) {
        if (node->isSent())
            node->write(out);
    }
}
