/*
 * Holds a growable array of strings and codes it as a count followed by the entries. Writing walks
 * the array as it stands; reading replaces the entries and then records each valid text's position
 * in the index that positionOf() searches. appendEntry() touches only the array, so a text added
 * that way is not indexed by it.
 */
#include "engine/panet/lockstep/state/paSyncStringTable.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/codec/paValueCoders.h"

#include <new>

namespace {

constexpr int32_t kInitialEntries = 16;
// A threshold whose map has 16 slots.
constexpr int32_t kInitialIndexThreshold = 12;
// One more than the largest int32_t, so every possible entry count lies below it.
constexpr uint64_t kCountRange = uint64_t(1) << 31;

} // namespace

paSyncStringTable::paSyncStringTable() : m_entries(-1, kInitialEntries), m_index(-1)
{
    m_index.resizeStringKeys(kInitialIndexThreshold);
}

paSyncStringTable::~paSyncStringTable() { releaseEntries(); }

void paSyncStringTable::releaseEntries()
{
    // The texts are built by placement new in appendEntry(), so their destructors are run by hand
    // here before the array forgets them.
    for (Entry& entry : m_entries)
        entry.text.~paString();
    m_entries.clear();
}

bool paSyncStringTable::appendEntry(const paString& text, bool valid)
{
    Entry* entry = m_entries.pushBack();
    if (!entry)
        return false;
    new (&entry->text) paString(valid ? text : paString());
    entry->valid = valid;
    return true;
}

int32_t paSyncStringTable::positionOf(const paString& text) const
{
    const IndexSlot* slot = m_index.find(text);
    return slot ? slot->position : -1;
}

bool paSyncStringTable::serialiseFields(paSerialiser& s)
{
    serialiseStringRaw(s, &m_name);
    uint64_t count = uint64_t(m_entries.getCount());
    serialiseRangedUInt64(s, &count, kCountRange);
    if (!s.isOk())
        return false;

    if (s.isWriting()) {
        for (Entry& entry : m_entries) {
            serialiseBool(s, &entry.valid);
            if (entry.valid)
                serialiseStringRaw(s, &entry.text);
        }
        return s.isOk();
    }

    // Every entry costs at least one coded bit, so a count beyond the
    // block's bits is a peer's lie, not something to allocate for.
    if (count > 8 * uint64_t(s.coder()->size())) {
        // A 10-byte block, for example, can announce at most 80 entries.
        s.setFailed();
        return false;
    }
    // A refused count returns before this step, so the old entries outlive it, although m_name may
    // already have been replaced.
    releaseEntries();
    if (m_entries.getCapacity() < int64_t(count) && !m_entries.setCapacity(int32_t(count))) {
        s.setFailed();
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        bool valid = false;
        paString text;
        serialiseBool(s, &valid);
        if (valid)
            serialiseStringRaw(s, &text);
        if (!s.isOk() || !appendEntry(text, valid)) {
            s.setFailed();
            return false;
        }
    }
    for (int32_t i = 0; i < m_entries.getCount(); ++i) {
        const Entry& entry = m_entries[i];
        if (!entry.valid)
            continue;
        bool found = false;
        const int32_t index = m_index.insertStringKey(entry.text, &found);
        if (index < 0) {
            s.setFailed();
            return false;
        }
        // A text that occurs twice keeps its last position: for "a", "b", "a" the index ends with
        // 2 for "a".
        m_index.slotAt(index).position = i;
    }
    return true;
}
