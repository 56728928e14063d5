#include "engine/panet/sync/detail/paSyncConnection.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<uint32_t> s_requestNumber{0};

} // namespace

void paSyncConnection::lockBoth()
{
    for (;;) {
        if (sendLock.tryEnter()) {
            if (receiveLock.tryEnter())
                return;
            sendLock.leave();
        }
        std::this_thread::yield();
    }
}

void paSyncConnection::unlockBoth()
{
    receiveLock.leave();
    sendLock.leave();
}

uint32_t nextSyncRequestNumber()
{
    return s_requestNumber.fetch_add(1, std::memory_order_relaxed) + 1;
}
