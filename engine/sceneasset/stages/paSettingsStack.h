#pragma once
// A stage's stack of named settings records: five inline slots, the top
// entry the one the stage's pass reads. Names are interned handles, records
// are copied whole in and out. A stage starts with one entry "default" at
// the record's defaults.
//
// A sixth entry is refused (push and a poke of a new name return false) so
// nothing is written past the slots; a stack emptied by removing "default"
// has no top record, and the operations that read or write the top then do
// nothing.
#include "engine/core/text/paString.h"

#include <cstdint>

template <class R>
class paSettingsStack {
public:
    static constexpr int32_t kCapacity = 5;

    paSettingsStack() { push(R{}, paString::fromCString("default")); }
    paSettingsStack(const paSettingsStack&) = delete;
    paSettingsStack& operator=(const paSettingsStack&) = delete;

    int32_t count() const { return m_count; }
    int32_t capacity() const { return kCapacity; }

    // False when all five slots are taken.
    bool push(const R& settings, const paString& name)
    {
        if (m_count >= kCapacity)
            return false;
        m_entries[m_count].name = name;
        m_entries[m_count].settings = settings;
        ++m_count;
        return true;
    }

    // Overwrites the lowest entry of that name, else pushes.
    bool poke(const R& settings, const paString& name)
    {
        if (Entry* entry = find(name)) {
            entry->settings = settings;
            return true;
        }
        return push(settings, name);
    }

    // Removes the lowest entry of that name, keeping the order above it.
    void remove(const paString& name)
    {
        Entry* entry = find(name);
        if (!entry)
            return;
        for (Entry* e = entry; e + 1 < m_entries + m_count; ++e) {
            e->name = e[1].name;
            e->settings = e[1].settings;
        }
        --m_count;
        m_entries[m_count].name = paString();
        m_entries[m_count].settings = R{};
    }

    // The lowest entry's record of that name; null when none has it.
    const R* peek(const paString& name) const
    {
        const Entry* entry = const_cast<paSettingsStack*>(this)->find(name);
        return entry ? &entry->settings : nullptr;
    }

    // The top record; null when the stack is empty.
    R* top() { return m_count > 0 ? &m_entries[m_count - 1].settings : nullptr; }
    const R* top() const { return m_count > 0 ? &m_entries[m_count - 1].settings : nullptr; }
    // The top entry's name; null when the stack is empty.
    const paString* activeName() const { return m_count > 0 ? &m_entries[m_count - 1].name : nullptr; }

    void replaceTop(const R& settings)
    {
        if (R* t = top())
            *t = settings;
    }

    // Calls f on every stored record, bottom first.
    template <class F>
    void forEachRecord(F f)
    {
        for (int32_t i = 0; i < m_count; ++i)
            f(m_entries[i].settings);
    }

    // Drops every entry and its name.
    void clear()
    {
        while (m_count > 0) {
            --m_count;
            m_entries[m_count].name = paString();
        }
    }

private:
    struct Entry {
        paString name;
        R settings{};
    };

    Entry* find(const paString& name)
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_entries[i].name == name)
                return &m_entries[i];
        return nullptr;
    }

    int32_t m_count = 0;
    Entry m_entries[kCapacity];
};
