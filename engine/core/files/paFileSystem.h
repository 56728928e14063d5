#pragma once
// The engine's file-system interface. Every file access goes through a
// paFileSystem: the local one (paWin32FileSystem), and file systems that lie
// over another one (memory packs) or talk to a server. Paths use '/' and are
// relative to the file system's root; an implementation turns them into its
// own form just before the system call (normalisePath).
//
// A paFile is an open file; its operations forward to the file system that
// opened it. File systems hold no lock: a file is used by one thread at a time.
//
// Failures are results: null files, false, 0 bytes, -1 sizes. Nothing here
// writes error text.
#include "engine/core/text/paString.h"

#include <cstddef>
#include <cstdint>

class paFileSystem;

// Filled by findFirst and findNext.
struct paFindData {
    uint64_t lastWriteTime; // 100 ns units since 1601-01-01 UTC
    uint8_t isDirectory;
    char name[255]; // at most 254 characters, zero-terminated
};

// A search in progress: a heap cell holding the implementation's search handle.
struct paFindHandle {
    uintptr_t osHandle;
};

// Called by walk for every file below the walked folder; entry->name holds
// the file's path relative to that folder.
using paWalkCallback = void (*)(paFindData* entry, void* userData);

class paFile {
public:
    explicit paFile(intptr_t osHandle) : m_owner(nullptr), m_handle(osHandle) {}
    virtual ~paFile() = default;
    paFile(const paFile&) = delete;
    paFile& operator=(const paFile&) = delete;

    // Files live in the global heap; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    uint32_t read(void* buffer, uint32_t n);
    uint32_t write(const void* buffer, uint32_t n);
    // origin 0 from the start, 1 from the current position, 2 from the end.
    bool seek(int64_t offset, int32_t origin);
    int64_t tell();
    bool isEOF();
    int64_t size();
    // Closes through the owner; a null file counts as closed.
    static bool close(paFile* file);

    paFileSystem* getOwner() const { return m_owner; }
    void setOwner(paFileSystem* owner) { m_owner = owner; }
    intptr_t getHandle() const { return m_handle; }

private:
    paFileSystem* m_owner;
    intptr_t m_handle;
};

class paFileSystem {
public:
    // Open modes: callers read with (create 0, kModeRead) and write with
    // (create 1, kModeWrite). Write and read-write opens with create 1
    // create a missing file and truncate an existing one.
    enum : int32_t {
        kModeWrite = 0,
        kModeRead = 1,
        kModeReadWrite = 2,
    };
    // Seek origins.
    enum : int32_t {
        kSeekBegin = 0,
        kSeekCurrent = 1,
        kSeekEnd = 2,
    };
    // The longest full path (root and name) any operation builds; longer
    // paths fail rather than being cut to the name of some other file.
    static constexpr int32_t kMaxPath = 260;

    paFileSystem();
    virtual ~paFileSystem();
    paFileSystem(const paFileSystem&) = delete;
    paFileSystem& operator=(const paFileSystem&) = delete;

    // File systems live in the global heap; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The root followed directly by the name. An open for reading (create 0,
    // mode 1) first writes the name as given and a line feed to the access
    // log, when one is set. The fourth argument is not used.
    virtual paFile* open(const char* name, int32_t create, int32_t mode, int32_t unused = 0);
    // The root and the name joined by one '/'.
    virtual bool exists(const char* name);
    // Writes the file whole (root followed directly by the name, as open):
    // a reader finds the old file, or none, or all of the new one, never
    // part of it. False when that fails, with the reason in words in *why
    // and the old file as it was.
    bool writeWhole(const char* name, const void* data, uint32_t size, const char** why);
    // Deletes the file (root followed directly by the name, as open); false
    // when it cannot be, or the file system holds no files of its own.
    bool remove(const char* name);
    // Not offered by any file system of the program: -1. Wrappers forward it.
    virtual int32_t getInfo(const char* name, void* info);
    // The file system at the bottom of a stack of wrappers.
    virtual paFileSystem* getRootFileSystem();
    // Destroys the file when its handle closes; keeps it and answers false otherwise.
    virtual bool close(paFile* file) = 0;
    virtual uint32_t read(paFile* file, void* buffer, uint32_t n) = 0;
    virtual uint32_t write(paFile* file, const void* buffer, uint32_t n) = 0;
    virtual bool seek(paFile* file, int64_t offset, int32_t origin) = 0;
    virtual int64_t tell(paFile* file) = 0;
    virtual bool isEOF(paFile* file);
    virtual int64_t size(paFile* file) = 0;
    // Search paths are not below the root. On failure *handle is null.
    virtual bool findFirst(const char* pattern, paFindData* data, paFindHandle** handle) = 0;
    virtual bool findNext(paFindData* data, paFindHandle* handle) = 0;
    virtual void findClose(paFindHandle* handle) = 0;
    virtual int32_t compareFileTime(uint64_t a, uint64_t b) = 0;
    // Calls back for every file in the folder and its sub-folders, each
    // folder's entries in the order findFirst/findNext give them,
    // descending into a sub-folder where it is met.
    virtual void walk(const char* folder, paWalkCallback callback, void* userData);
    virtual void setRoot(const char* text);
    // While set, names of files opened for reading are written to this file.
    virtual void setAccessLog(paFile* file);
    // The system open of a full path; the caller sets the owner.
    virtual paFile* platformOpen(const char* path, int32_t create, int32_t mode) = 0;
    virtual bool platformExists(const char* path) = 0;
    // The whole write of a full path (writeWhole); a file system that holds
    // no files of its own refuses.
    virtual bool platformWriteWhole(const char* path, const void* data, uint32_t size, const char** why);
    virtual bool platformRemove(const char* path);
    // Turns an engine path into the system's form, in place.
    virtual void normalisePath(char* path) = 0;

    const paString& getRoot() const { return m_root; }
    paFile* getAccessLog() const { return m_accessLog; }

protected:
    paString m_root;
    paFile* m_accessLog;

private:
    void visit(const char* folder, int32_t prefix, paWalkCallback callback, void* userData);
};
