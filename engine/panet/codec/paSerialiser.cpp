#include "engine/panet/codec/paSerialiser.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/codec/paSerialiserObserver.h"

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
        for (auto it = map.begin(); it != map.end(); ++it) {
            it->stack->~ContextStack();
            paFree(it->stack);
        }
    }
    // The stack of the key used last: a block codes against the same key
    // (package times) value after value, and stacks live as long as the map.
    ContextStack* stackOf(const paSerialiserContextKey* key)
    {
        if (key != lastKey) {
            const ContextSlot* slot = map.find(key);
            if (slot == nullptr)
                return nullptr;
            lastKey = key;
            lastStack = slot->stack;
        }
        return lastStack;
    }

    paHashMap<ContextSlot, paPointerKey<const paSerialiserContextKey>> map;
    const paSerialiserContextKey* lastKey = nullptr;
    ContextStack* lastStack = nullptr;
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
    const ContextStack* stack = m_contexts->stackOf(key);
    if (stack == nullptr || stack->getCount() == 0)
        return false;
    *value = (*stack)[stack->getCount() - 1];
    return true;
}

void paSerialiser::pushContext(const paSerialiserContextKey* key, uint64_t value)
{
    ContextStack* stack = m_contexts->stackOf(key);
    if (stack == nullptr) {
        bool found;
        const int32_t index = m_contexts->map.insertIntKey(key, &found);
        void* block = paAlloc(int32_t(sizeof(ContextStack)));
        if (block == nullptr)
            paFatal("no memory for a serialiser context");
        stack = new (block) ContextStack(-1, 8);
        m_contexts->map.slotAt(index).stack = stack;
    }
    uint64_t* top = stack->pushBack();
    if (top == nullptr)
        paFatal("no memory for a serialiser context value");
    *top = value;
}

void paSerialiser::popContext(const paSerialiserContextKey* key)
{
    ContextStack* stack = m_contexts->stackOf(key);
    if (stack == nullptr || stack->getCount() == 0)
        paFatal("serialiser: context \"%s\" popped when empty", key->name);
    stack->removeAt(stack->getCount() - 1);
}
