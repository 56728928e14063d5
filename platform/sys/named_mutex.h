#pragma once
// A mutex shared by name between processes, for keeping a second copy of the
// program from running. It is an flock on "<dir>/<name>.lock", where dir is
// $TV_LOCK_DIR, else $XDG_RUNTIME_DIR, else /tmp. The lock belongs to the
// open file, so it is freed when the process ends, however it ends.
namespace plat {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating if needed) the lock file. False when the name is empty,
    // contains '/', or the file cannot be opened; the mutex is then unusable.
    bool create(const char* name);
    // Takes the mutex without waiting: true when this object now owns it
    // (also when it already did), false when another owner holds it.
    bool tryAcquire();
    void release();
    // Releases and closes; create may be called again.
    void close();

    bool isOwned() const { return m_owned; }

private:
    int m_fd = -1;
    bool m_owned = false;
};

} // namespace plat
