#pragma once
// The channel names of each controller type ("cross", "ljoy-x", "space",
// "left", ...): fixed tables, sorted by name, built into the program.
#include <cstdint>

struct paInputChannelName {
    const char* name;
    int32_t index;
};

struct paInputChannelMap {
    const paInputChannelName* entries; // sorted by name (strcmp)
    int32_t count;

    // The channel of the name, or -1.
    int32_t find(const char* name) const;
};

// The map of a controller type (0 mouse, 1 keyboard, 2 pad); null for others.
const paInputChannelMap* getChannelMap(int32_t type);
// "mouse" 0, "keyboard" 1, anything else (including "pad") 2.
int32_t controllerTypeFromName(const char* name);
