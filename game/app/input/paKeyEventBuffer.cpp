/*
 * Queues key events first in, first out, and answers from a keyboard snapshot whether a named key
 * is down. The snapshot changes only in readKeyboardState, so call that before isKeyDown; until
 * then every key reads as up.
 */
#include "game/app/input/paKeyEventBuffer.h"

#include "platform/win/keyboard.h"

#include <cstring>

namespace {

struct NamedKey {
    const char* name;
    int32_t virtualKey;
};

const NamedKey kNamedKeys[] = {
    {"shift", 16},   {"control", 17},  {"menu", 18},      {"pause", 19},     {"end", 35},       {"home", 36},
    {"left", 37},    {"up", 38},       {"right", 39},     {"down", 40},      {"delete", 46},    {"f9", 120},
    {"lshift", 160}, {"rshift", 161},  {"lcontrol", 162}, {"rcontrol", 163}, {"lmenu", 164},    {"rmenu", 165},
};

// Windows sets the high bit of a key's state byte while the key is down.
constexpr uint8_t kDownBit = 0x80;

} // namespace

paKeyEventBuffer::paKeyEventBuffer() : m_events(10, 10), m_keyNames(10), m_keyState{}, m_nameOfKey{}
{
    m_keyNames.resizeStringKeys(10);
    for (const NamedKey& key : kNamedKeys) {
        bool found;
        const int32_t index = m_keyNames.insertStringKey(paString::fromCString(key.name), &found);
        m_keyNames.slotAt(index).virtualKey = key.virtualKey;
        m_nameOfKey[key.virtualKey] = key.name;
    }
}

paKeyEventBuffer::~paKeyEventBuffer()
{
    // The table's string keys are released explicitly here.
    m_keyNames.freeStringKeys();
}

void paKeyEventBuffer::append(int32_t event)
{
    // Without a free slot the event is dropped.
    if (int32_t* slot = m_events.pushBack())
        *slot = event;
}

void paKeyEventBuffer::readKeyboardState()
{
    plat::win::getKeyboardState(m_keyState);
}

const char* paKeyEventBuffer::getEventName(int32_t event) const
{
    // Code kVirtualKeyBase + 37 gives "left"; keys outside the table give null.
    if (event < kVirtualKeyBase || event >= kVirtualKeyBase + 256)
        return nullptr;
    return m_nameOfKey[event - kVirtualKeyBase];
}

int32_t paKeyEventBuffer::peek() const
{
    return m_events.getCount() > 0 ? m_events[0] : -1;
}

int32_t paKeyEventBuffer::pop()
{
    if (m_events.getCount() == 0)
        return -1;
    const int32_t event = m_events[0];
    m_events.removeAt(0);
    return event;
}

bool paKeyEventBuffer::isKeyDown(const char* name) const
{
    const KeyNameSlot* slot = m_keyNames.find(paString::fromCString(name));
    // Other names use their first byte as the key code: "A" reads key 65.
    const int32_t code = slot ? slot->virtualKey : uint8_t(name[0]);
    return (m_keyState[code] & kDownBit) != 0;
}
