#pragma once
// What the engine hands the scene library: the file adapter that puts the
// library's file operations onto the engine file system, the texture
// source, and the library's own events and counting semaphores, with the
// library's result codes.
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/types/PResult.h"
#include "platform/sys/event.h"
#include "platform/sys/semaphore.h"

#include <cstdint>

class paFileSystem;
class paReleasable;

// The library's file operations onto an engine file system. Seek origins 1
// (current) and 2 (end) are kept; any other value means the start.
class PEngineFileAdapter final : public PFileAccess {
public:
    void setFileSystem(paFileSystem* files) { m_files = files; }
    paFileSystem* getFileSystem() const { return m_files; }

    void* open(const char* path, bool write, bool read, int32_t mode) override;
    void close(void* file) override;
    int64_t read(void* file, void* destination, int64_t bytes) override;
    int64_t write(void* file, const void* source, int64_t bytes) override;
    int64_t size(void* file) override;
    bool exists(const char* path) override;
    bool seek(void* file, int32_t origin, int64_t offset) override;
    int64_t tell(void* file) override;
    bool isEOF(void* file) override;

private:
    paFileSystem* m_files = nullptr;
};

// A manual-reset event, made unsignalled.
class PEvent {
public:
    // 0, 13 without memory, 9 when the system refuses.
    static PResult create(PEvent** event);
    // 1 for none, else 0.
    static PResult set(PEvent* event);
    // 1 for none, 19 on time-out, else 0.
    static PResult wait(PEvent* event, uint32_t milliseconds);
    // 1 for none, else 0 with the handle cleared.
    static PResult close(PEvent** event);

private:
    plat::Event m_event;
};

// A counting semaphore, listed from creation to destruction.
class PSemaphore {
public:
    // The maximum is limited to 2^31 - 1: 0, 9 when the system refuses, 13
    // without memory.
    static PResult create(int32_t initial, int32_t maximum, PSemaphore** semaphore);
    // Adds one: 1 for none, 9 past the maximum.
    static PResult release(PSemaphore* semaphore, int32_t* previous);
    // Waits without limit: 1 for none.
    static PResult wait(PSemaphore* semaphore);
    // 1 for none, 19 when it is not listed (destroyed already).
    static PResult destroy(PSemaphore* semaphore);

private:
    PSemaphore* m_next = nullptr;
    PSemaphore* m_prev = nullptr;
    plat::Semaphore m_semaphore;
};
