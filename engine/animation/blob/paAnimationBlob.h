#pragma once
// The common object of the animation blob managers ("AnimationManager",
// "MotionSetManager", "AnimUnitManager"): the bytes are checked whole when
// they arrive (a bad blob is refused, with one log line naming it and its
// first fault) and kept in a copy the object owns. The object counts its
// holders: the manager (until its last unload) and native holders such as
// an animation provider, so the bytes stay while any holds them. When the
// last lets go, every Lua value pointing at the object or into its bytes is
// forgotten: a later use is the argument error, never a read of freed memory.
#include "engine/asset/blob/CIBlob.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class paAnimationBlob : public CIBlob {
public:
    bool isLoaded() override { return m_data != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    // The manager's last unload: its reference goes.
    void destroy() override;
    bool acceptBlob(const void* buffer, uint32_t size) override;
    void initialiseFromBlob(void* buffer, uint32_t size) override;

    void addRef() { ++m_references; }
    void release();
    int32_t getReferenceCount() const { return m_references; }

    // The checked copy; null until loaded.
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }

    // Every object has a serial of its own, never reused while the process
    // runs: values that scripts copy name their blob by it, not by address.
    uint32_t getSerial() const { return m_serial; }
    // The object whose loaded bytes hold the address, or null (main thread).
    static paAnimationBlob* findHolding(const void* address);
    // The object of a serial while it lives, or null (main thread).
    static paAnimationBlob* findBySerial(uint32_t serial);

protected:
    paAnimationBlob(const paString& name, const char* kind, const paLuaClassInfo* info);
    virtual ~paAnimationBlob();
    // Checks the bytes whole; false with the first fault in error.
    virtual bool check(const void* bytes, uint32_t size, char* error, int32_t capacity) const = 0;
    // Runs once the checked copy is in place.
    virtual void onBytes() {}

private:
    paString m_name;
    const char* m_kind;
    const paLuaClassInfo* m_info;
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    int32_t m_references = 1; // the manager's
    uint32_t m_serial;
    bool m_destroyed = false;
    // The live objects, for findHolding and findBySerial.
    paAnimationBlob* m_previous = nullptr;
    paAnimationBlob* m_next = nullptr;
};
