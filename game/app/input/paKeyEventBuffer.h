#pragma once
// The key events of one main-loop pass: character codes (below 256) and
// virtual keys without a character (code + 256), with the keyboard state and
// the named keys that scripts ask about.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class paKeyEventBuffer {
public:
    static constexpr int32_t kVirtualKeyBase = 256;

    paKeyEventBuffer();
    ~paKeyEventBuffer();
    paKeyEventBuffer(const paKeyEventBuffer&) = delete;
    paKeyEventBuffer& operator=(const paKeyEventBuffer&) = delete;

    // Empties the event list; the storage stays.
    void clearEvents() { m_events.clear(); }
    void append(int32_t event);

    // Refreshes the keyboard state from the platform.
    void readKeyboardState();
    uint8_t* getKeyState() { return m_keyState; }

    // The name of a virtual-key event, or null (characters and unnamed keys).
    const char* getEventName(int32_t event) const;
    // The first event, or -1.
    int32_t peek() const;
    // Removes and returns the first event, or -1.
    int32_t pop();
    // A named key by its name; any other name by its first character's code.
    bool isKeyDown(const char* name) const;

private:
    friend class paKeyEventBufferTestPeer; // what only tests read
    struct KeyNameSlot {
        paString key;
        int32_t virtualKey;
    };

    paGrowArray<int32_t> m_events;
    paHashMap<KeyNameSlot, paStringKey> m_keyNames;
    uint8_t m_keyState[256];
    const char* m_nameOfKey[256];
};
