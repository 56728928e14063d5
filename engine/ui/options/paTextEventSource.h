#pragma once
// Where the text widgets read typed keys from: the engine's "keyboard"
// service (the application's script keyboard), one event at a time, each
// named: a key's name ("backspace", "enter", ...) or the typed character
// itself for codes below 128; the empty string when none is pending.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paString.h"

class paTextEventSource {
public:
    virtual ~paTextEventSource() = default;
    // The next event's name, removed from the queue.
    virtual paString consumeEvent() = 0;
};

template <>
struct paServiceName<paTextEventSource> {
    static constexpr const char* value = "keyboard";
};
