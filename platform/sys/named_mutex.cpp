/*
 * Turns a name into a lock file and takes an exclusive flock on it. create chooses the folder and
 * opens the file, and tryAcquire needs that descriptor. release drops the lock but keeps the file
 * open, so the mutex can be taken again, while close gives up both. Failures leave their text in
 * m_error.
 */
#include "platform/sys/named_mutex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// The folder of the lock files into dir; false with *error set when there is
// none this user may trust.
bool lockDir(char* dir, size_t capacity, const char** error)
{
    constexpr const char* kVariables[] = {"TV_LOCK_DIR", "XDG_RUNTIME_DIR"};
    for (const char* var : kVariables) {
        const char* value = getenv(var);
        // A variable set to an empty string counts as unset. The first one with a value decides:
        // if its path is too long the call fails without trying the next.
        if (value && *value) {
            const int n = snprintf(dir, capacity, "%s", value);
            *error = "the lock folder's path is too long";
            return n >= 0 && size_t(n) < capacity;
        }
    }
    // No runtime folder: one of the user's own under /tmp. Someone else may
    // have made it first, so it is trusted only when it is ours alone.
    const uid_t uid = getuid();
    const int n = snprintf(dir, capacity, "/tmp/tervalon-%u", unsigned(uid));
    if (n < 0 || size_t(n) >= capacity) {
        *error = "the lock folder's path is too long";
        return false;
    }
    // A folder that exists already is no error here; the checks below decide whether it will do.
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        *error = strerror(errno);
        return false;
    }
    struct stat st;
    // lstat looks at a symbolic link itself, so a link to a directory fails the S_ISDIR test.
    if (lstat(dir, &st) != 0) {
        *error = strerror(errno);
        return false;
    }
    // Mode 0755 passes, as it has neither write bit; 0775 has the group's and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = "the lock folder is not a directory of this user's that only this user can write";
        return false;
    }
    return true;
}

} // namespace

NamedMutex::~NamedMutex()
{
    close();
}

void NamedMutex::fail(const char* what, int error)
{
    // A non-zero error takes precedence, so what may be null only when error is set.
    snprintf(m_error, sizeof m_error, "%s", error ? strerror(error) : what);
}

bool NamedMutex::create(const char* name)
{
    close();
    m_path[0] = 0;
    m_error[0] = 0;
    if (!name || !*name || strchr(name, '/')) {
        fail("the lock name is empty or holds '/'", 0);
        return false;
    }
    char dir[PATH_MAX];
    const char* error = nullptr;
    if (!lockDir(dir, sizeof dir, &error)) {
        fail(error, 0);
        return false;
    }
    const int n = snprintf(m_path, sizeof m_path, "%s/%s.lock", dir, name);
    if (n < 0 || size_t(n) >= sizeof m_path) {
        m_path[0] = 0;
        fail("the lock file's path is too long", 0);
        return false;
    }
    do {
        // Close-on-exec matters: a started program that inherited the descriptor would share the
        // lock and could keep it after this process ends.
        m_fd = open(m_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        fail(nullptr, errno);
    return m_fd >= 0;
}

bool NamedMutex::tryAcquire()
{
    m_heldElsewhere = false;
    if (m_fd < 0)
        return false;
    if (m_owned)
        return true;
    int rc;
    do {
        rc = flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_owned = rc == 0;
    if (!m_owned) {
        // EWOULDBLOCK means another open file has the lock; other errors leave the flag false.
        m_heldElsewhere = errno == EWOULDBLOCK;
        fail(nullptr, errno);
    }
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
