#pragma once
// The record of system events (overlay, invitations, sign-in changes) that the
// online services fill and the game reads. Built by the entry point; marked
// ready at the end of initialisation.
#include <cstdint>

struct CSystemEventManager {
    uint8_t entries[1024];
    int32_t count;
    bool ready;

    void clear();
    void markReady() { ready = true; }
};
