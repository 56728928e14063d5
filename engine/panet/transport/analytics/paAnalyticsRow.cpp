/*
 * Stores named values in one map per type and releases the maps' strings when the row ends.
 */
#include "engine/panet/transport/analytics/paAnalyticsRow.h"

paAnalyticsRow::~paAnalyticsRow()
{
    m_numbers.freeStringKeys();
    m_strings.destroyStringToString();
    m_bools.freeStringKeys();
}

void paAnalyticsRow::setNumber(const paString& key, float value)
{
    // Whether the key was already there does not matter: the slot is new or existing, and its
    // value is overwritten either way.
    bool found;
    const int32_t index = m_numbers.insertStringKey(key, &found);
    m_numbers.slotAt(index).value = value;
}

void paAnalyticsRow::setString(const paString& key, const paString& value)
{
    m_strings.setStringValue(key, value);
}

void paAnalyticsRow::setBool(const paString& key, bool value)
{
    bool found;
    const int32_t index = m_bools.insertStringKey(key, &found);
    m_bools.slotAt(index).value = value;
}
