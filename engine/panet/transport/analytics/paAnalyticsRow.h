#pragma once
// One row of an analytics session: named values in three maps, by type. A
// name written with values of different types is in several maps; writing it
// again with the same type replaces the value. The row holds a reference to
// every key and string value until it is destroyed.
//
// Rows live in growable arrays whose storage moves as they grow: a pointer to
// a row holds only until the next row is added to the same array.
#include "engine/core/containers/paHashMap.h"

#include <cstdint>

class paAnalyticsRow {
public:
    struct NumberSlot {
        paString key;
        float value;
    };
    struct StringSlot {
        paString key;
        paString value;
    };
    struct BoolSlot {
        paString key;
        bool value;
    };

    paAnalyticsRow() = default;
    ~paAnalyticsRow();
    paAnalyticsRow(const paAnalyticsRow&) = delete;
    paAnalyticsRow& operator=(const paAnalyticsRow&) = delete;

    // Numbers are kept at single precision.
    void setNumber(const paString& key, float value);
    void setString(const paString& key, const paString& value);
    void setBool(const paString& key, bool value);

private:
    friend class paAnalyticsRowTestPeer; // what only tests read
    paHashMap<NumberSlot, paStringKey> m_numbers;
    paHashMap<StringSlot, paStringKey> m_strings;
    paHashMap<BoolSlot, paStringKey> m_bools;
};
