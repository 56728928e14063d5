#include "platform/sys/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

uint32_t currentThreadId()
{
    // Cached per thread: the system call costs far more than the lookup.
    static thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}

} // namespace plat
