#pragma once
// A mutex shared by name between processes, for keeping a second copy of the
// program from running. It is an flock on "<dir>/<name>.lock", where dir is
// $TV_LOCK_DIR, else $XDG_RUNTIME_DIR, else the user's own folder
// /tmp/tervalon-<uid> (made 0700 when missing, refused unless it is a
// directory the user owns that no one else can write): never a name that
// every user shares, so another user's copy cannot block this one. The lock
// belongs to the open file, so it is freed when the process ends, however it
// ends.
namespace plat {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating if needed) the lock file. False when the name is empty,
    // contains '/', or the file cannot be opened; the mutex is then unusable
    // and errorText says why.
    bool create(const char* name);
    // Takes the mutex without waiting: true when this object now owns it
    // (also when it already did), false when another owner holds it or the
    // lock cannot be taken at all (heldElsewhere tells which).
    bool tryAcquire();
    void release();
    // Releases and closes; create may be called again.
    void close();

    bool isOwned() const { return m_owned; }
    // After a refused tryAcquire: whether another owner holds the mutex.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // The lock file's path (empty before create) and why the last create or
    // tryAcquire failed.
    const char* path() const { return m_path; }
    const char* errorText() const { return m_error; }

private:
    void fail(const char* what, int error);

    int m_fd = -1;
    bool m_owned = false;
    bool m_heldElsewhere = false;
    char m_path[4096] = {};
    char m_error[160] = {};
};

} // namespace plat
