#pragma once
// What only tests read of a paAnalyticsRow, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/transport/analytics/paAnalyticsRow.h"

class paAnalyticsRowTestPeer {
public:
    explicit paAnalyticsRowTestPeer(const paAnalyticsRow& target) : m_target(target) {}
    // Null when the name has no value of that type.
    const float* findNumber(const paString& key) const { return valueOf(m_target.m_numbers.find(key)); }
    const paString* findString(const paString& key) const { return valueOf(m_target.m_strings.find(key)); }
    const bool* findBool(const paString& key) const { return valueOf(m_target.m_bools.find(key)); }
    int32_t getNumberCount() const { return m_target.m_numbers.getCount(); }
    int32_t getStringCount() const { return m_target.m_strings.getCount(); }
    int32_t getBoolCount() const { return m_target.m_bools.getCount(); }

private:
    template <class Slot>
    static const decltype(Slot::value)* valueOf(const Slot* slot)
    {
        return slot ? &slot->value : nullptr;
    }

    const paAnalyticsRow& m_target;
};
