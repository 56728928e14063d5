#pragma once
// A named table of strings as one message ("paSyncStringTable"): entries that
// are valid or not, and an index from a valid entry's text to its position,
// filled when a table is read.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class paSyncStringTable : public paSerialisable<paSyncStringTable> {
public:
    static constexpr const char* kRegisteredName = "paSyncStringTable";

    struct Entry {
        paString text;
        bool valid;
    };

    paSyncStringTable();
    ~paSyncStringTable() override;

    static const paString& typeName() { return registeredName(); }

    const paString& name() const { return m_name; }
    void setName(const paString& name) { m_name = name; }
    int32_t entryCount() const { return m_entries.getCount(); }
    // 0 <= i < entryCount().
    const Entry& entry(int32_t i) const { return m_entries[i]; }
    // Appends an entry (an invalid one keeps an empty text); false when the
    // array cannot grow.
    bool appendEntry(const paString& text, bool valid);
    // The position the index holds for the text, or -1.
    int32_t positionOf(const paString& text) const;

    // name, the entry count (range 2^31), then per entry valid and, when
    // valid, its text. A count the block cannot hold fails the block.
    bool serialiseFields(paSerialiser& s);

private:
    struct IndexSlot {
        paString key;
        int32_t position;
    };

    void releaseEntries();

    paGrowArray<Entry> m_entries;
    paHashMap<IndexSlot, paStringKey> m_index;
    paString m_name;
};
