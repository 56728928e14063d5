#include "platform/sys/named_mutex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

const char* lockDir()
{
    constexpr const char* kVariables[] = {"TV_LOCK_DIR", "XDG_RUNTIME_DIR"};
    for (const char* var : kVariables) {
        const char* dir = getenv(var);
        if (dir && *dir)
            return dir;
    }
    return "/tmp";
}

} // namespace

NamedMutex::~NamedMutex()
{
    close();
}

bool NamedMutex::create(const char* name)
{
    close();
    if (!name || !*name || strchr(name, '/'))
        return false;
    char path[PATH_MAX];
    const int n = snprintf(path, sizeof path, "%s/%s.lock", lockDir(), name);
    if (n < 0 || size_t(n) >= sizeof path)
        return false;
    do {
        m_fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

bool NamedMutex::tryAcquire()
{
    if (m_fd < 0)
        return false;
    if (m_owned)
        return true;
    int rc;
    do {
        rc = flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_owned = rc == 0;
    return m_owned;
}

void NamedMutex::release()
{
    if (m_fd >= 0 && m_owned)
        flock(m_fd, LOCK_UN);
    m_owned = false;
}

void NamedMutex::close()
{
    release();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace plat
