#pragma once
// The developer sync client's command interface: debug commands the sync
// server sends (queued in arrival order), replies to them, and commands for
// the other running game instances. Main thread only.
#include "engine/core/text/paString.h"

#include <cstdint>

struct paSyncCommand {
    uint32_t type = 0;
    paString text;
    uint8_t silent = 0;
    uint8_t secondFlag = 0;
};

class paSyncCommands {
public:
    virtual ~paSyncCommands() = default;
    virtual bool hasCommand() = 0;
    // The first waiting command; false (out untouched) when none waits.
    virtual bool popCommand(paSyncCommand* out) = 0;
    // Queues every command that has arrived.
    virtual void pumpCommands() = 0;
    virtual void sendToOtherInstances(const char* text, bool first, bool second, bool third) = 0;
    virtual void replyToCommand(const char* text) = 0;
};
