#pragma once
// The packets a connection has received and not yet handed out: a fixed ring
// of kCapacity, oldest first, that owns what it holds (destroying the queue
// destroys them).
#include <cstdint>

class paMessageBuffer;

class paMessageQueue {
public:
    static constexpr int32_t kCapacity = 1024;

    paMessageQueue() = default;
    paMessageQueue(const paMessageQueue&) = delete;
    paMessageQueue& operator=(const paMessageQueue&) = delete;
    ~paMessageQueue();

    // Appends it, which the queue owns from then on; false (the caller keeps
    // it) when full.
    bool push(paMessageBuffer* message);
    // The oldest, which the caller owns; null when empty.
    paMessageBuffer* pop();
    int32_t count() const { return m_count; }
    bool isFull() const { return m_count >= kCapacity; }

private:
    paMessageBuffer* m_messages[kCapacity]; // lifetime: owned packets, destroyed with the queue
    int32_t m_first = 0;
    int32_t m_count = 0;
};
