#include "engine/panet/transport/paMessageQueue.h"

#include "engine/panet/codec/paMessageBuffer.h"

paMessageQueue::~paMessageQueue()
{
    while (m_count > 0)
        paMessageBuffer::destroy(pop());
}

bool paMessageQueue::push(paMessageBuffer* message)
{
    if (isFull())
        return false;
    m_messages[(m_first + m_count++) % kCapacity] = message;
    return true;
}

paMessageBuffer* paMessageQueue::pop()
{
    if (m_count == 0)
        return nullptr;
    paMessageBuffer* message = m_messages[m_first];
    m_first = (m_first + 1) % kCapacity;
    --m_count;
    return message;
}
