/*
 * Keeps, for one serialiser, a stack of 64-bit values per context key, so that code deep inside a
 * coding operation can read what an outer caller pushed. The stacks hang in a map of its own
 * block, made by the constructor and ended by the destructor. A stack is made at the first push of
 * its key and stays, even when empty, until the serialiser goes. Each pop needs an earlier push of
 * the same key.
 */
#include "engine/panet/paSerialiser.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/paSerialiserObserver.h"

#include <new>

paSerialiserObserver::~paSerialiserObserver() = default;

const paSerialiserContextKey paSerialiser::kTimeContext = {"time"};

namespace {
using ContextStack = paGrowArray<uint64_t>;

struct ContextSlot {
    const paSerialiserContextKey* key;
    ContextStack* stack;
};
} // namespace

class paSerialiserContexts {
public:
    ~paSerialiserContexts()
    {
        // The slots hold plain pointers, so nothing else ends the stacks: each needs its
        // destructor run before its block is freed.
        for (auto it = map.begin(); it != map.end(); ++it) {
            it->stack->~ContextStack();
            paFree(it->stack);
        }
    }
    paHashMap<ContextSlot, paPointerKey<const paSerialiserContextKey>> map;
};

paSerialiser::paSerialiser(paStreamCoder* coder, CMarshaller* marshaller, int32_t mode)
    : m_coder(coder), m_marshaller(marshaller), m_contexts(nullptr), m_mode(mode)
{
    void* block = paAlloc(int32_t(sizeof(paSerialiserContexts)));
    if (block == nullptr)
        paFatal("no memory for a serialiser");
    m_contexts = new (block) paSerialiserContexts();
}

paSerialiser::~paSerialiser()
{
    m_contexts->~paSerialiserContexts();
    paFree(m_contexts);
}

bool paSerialiser::top(const paSerialiserContextKey* key, uint64_t* value) const
{
    // A key never pushed and one whose values are all popped answer alike: false, with *value
    // untouched.
    const ContextSlot* slot = m_contexts->map.find(key);
    if (slot == nullptr || slot->stack->getCount() == 0)
        return false;
    *value = (*slot->stack)[slot->stack->getCount() - 1];
    return true;
}

void paSerialiser::pushContext(const paSerialiserContextKey* key, uint64_t value)
{
    bool found;
    const int32_t index = m_contexts->map.insertIntKey(key, &found);
    ContextSlot& slot = m_contexts->map.slotAt(index);
    if (!found) {
        void* block = paAlloc(int32_t(sizeof(ContextStack)));
        if (block == nullptr)
            paFatal("no memory for a serialiser context");
        slot.stack = new (block) ContextStack(-1, 8);
    }
    uint64_t* top = slot.stack->pushBack();
    if (top == nullptr)
        paFatal("no memory for a serialiser context value");
    *top = value;
}

void paSerialiser::popContext(const paSerialiserContextKey* key)
{
    ContextSlot* slot = m_contexts->map.find(key);
    if (slot == nullptr || slot->stack->getCount() == 0)
        paFatal("serialiser: context \"%s\" popped when empty", key->name);
    // The newest value goes first: after pushes of 5 and 7, top gives 7, and after this pop 5.
    slot->stack->removeAt(slot->stack->getCount() - 1);
}
