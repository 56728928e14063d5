#include "engine/luabind/debugger/LuaDebuggerNode.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/debugger/SendMessageBuffer.h"

#include <cstring>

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

uint32_t LuaDebuggerNode::IndexKey::hash(const void* key)
{
    uint64_t bits;
    memcpy(&bits, key, sizeof bits);
    return hashInt32(int32_t(uint32_t(bits >> 32))) + hashInt32(int32_t(uint32_t(bits)));
}

bool LuaDebuggerNode::indexKeyOf(const LuaDebuggerWireValue& wire, uint64_t* out)
{
    if (wire.type == LuaDebuggerWireValue::kNumberType) {
        if (wire.number != wire.number)
            return false;
        const double number = wire.number == 0.0 ? 0.0 : wire.number;
        memcpy(out, &number, sizeof number);
        return true;
    }
    // A quiet NaN with the sign clear: no number key has these bits. Types
    // from a peer may share their low 16 bits with another; findChild
    // confirms every match.
    *out = 0x7FF8000000000000ull | (uint64_t(uint16_t(wire.type)) << 32) | uint64_t(uint32_t(wire.id));
    return true;
}

void LuaDebuggerNode::indexChild(int32_t child)
{
    uint64_t key;
    if (!indexKeyOf(m_children[child]->key, &key))
        return;
    bool found;
    const int32_t slot = m_index.insertIntKey(key, &found);
    if (!found)
        m_index.slotAt(slot).child = child;
}

void LuaDebuggerNode::rebuildIndex()
{
    m_index.clear();
    if (m_children.getCount() < kIndexFrom)
        return;
    for (int32_t i = 0; i < m_children.getCount(); ++i)
        indexChild(i);
}

void LuaDebuggerNode::clearChildren()
{
    for (LuaDebuggerNode* node : m_children)
        delete node;
    m_children.clear();
    m_index.clear();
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
    rebuildIndex();
}

LuaDebuggerNode* LuaDebuggerNode::findChild(const LuaDebuggerWireValue& wanted)
{
    const int32_t count = m_children.getCount();
    if (count < kIndexFrom) {
        for (LuaDebuggerNode* node : m_children) {
            if (node->key.sameAs(wanted))
                return node;
        }
        return nullptr;
    }
    uint64_t key;
    if (!indexKeyOf(wanted, &key))
        return nullptr;
    const IndexSlot* slot = m_index.find(key);
    LuaDebuggerNode* node = slot ? m_children[slot->child] : nullptr;
    return node && node->key.sameAs(wanted) ? node : nullptr;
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
        const int32_t count = m_children.getCount();
        if (count == kIndexFrom)
            rebuildIndex();
        else if (count > kIndexFrom)
            indexChild(count - 1);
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
