#pragma once
// The extensions that start with the scene library (the Direct3D 9 back end,
// tests): each registers itself at static initialisation from whatever
// floor it sits on, and start-up (PSceneLibrary) runs them.
#include "engine/scene/types/PResult.h"

#include <cstdint>

// Started in priority order (lowest first), stopped in the same order.
class PLibraryExtension {
public:
    using StartUp = PResult (*)();
    using ShutDown = void (*)();

    // Inserted before the first extension whose priority is equal or greater.
    PLibraryExtension(StartUp startUp, ShutDown shutDown, uint32_t priority);
    ~PLibraryExtension();
    PLibraryExtension(const PLibraryExtension&) = delete;
    PLibraryExtension& operator=(const PLibraryExtension&) = delete;

    static PLibraryExtension* first();
    PLibraryExtension* getNext() const { return m_next; }
    uint32_t getPriority() const { return m_priority; }

private:
    friend class PSceneLibrary;
    StartUp m_startUp;
    ShutDown m_shutDown;
    PLibraryExtension* m_next = nullptr;
    uint32_t m_priority;
    bool m_started = false;
};
