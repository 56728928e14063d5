#pragma once
// The record tables a profile holds (players, clubs): one field of the
// profile blob holding the keyed header of the entry layout, the entry count
// (2 bytes for players, 1 for clubs, big-endian), then that many entries of
// the entry data size, in ascending id order. Written and read in slices
// whose time budget getTimeSeconds measures.
#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// What a read slice reports.
enum class paProfileTableRead {
    kMore,    // the budget ran out first
    kDone,    // every stored entry is read
    kCorrupt, // the table does not fit its field, or an entry is unusable
};

struct paProfileTableCursor {
    int32_t count = 0;  // stored entries
    int32_t first = 0;  // buffer offset of entry 0
    int32_t stride = 0; // stored entry data size
    int32_t next = 0;   // the entry the next slice reads
};

// The field's size for a table of `capacity` entries: header, count and the
// room for every entry.
int64_t paProfileTableFieldSize(const paKeyedBlob& entryLayout, int32_t capacity, int32_t countBytes);

// Reads the stored header into `stored` (an empty table, so fields the
// stored entries lack read as absent) and the count, and checks that the
// entries lie inside the field [fieldPosition, fieldPosition + fieldSize)
// and that the count is at most capacity. False when they do not.
bool paBeginProfileTableRead(const CDataBuffer* buffer, int32_t fieldPosition, uint32_t fieldSize,
                             int32_t countBytes, int32_t capacity, paKeyedBlob* stored, paProfileTableCursor* cursor);

// Writes the header and the count at the position; returns the position
// after them (where entry 0 goes).
int32_t paBeginProfileTableWrite(CDataBuffer* buffer, int32_t position, const paKeyedBlob& entryLayout,
                                 int32_t countBytes, int32_t count);

// True when the budget (seconds; 0 = none) measured from start is used up.
bool paProfileSliceExpired(double start, double budgetSeconds);

// The time a slice's budget is measured from.
double paProfileSliceStart();

// Writes, for each valid id from *index on, its entry at position +
// *written x stride through writeEntry(id, base), until the budget (seconds;
// 0 = none) is used. True once every id below capacity has been visited.
template <class WriteEntry>
bool paWriteProfileTableSlice(const bool* valid, int32_t capacity, int32_t position, int32_t stride, int32_t* index,
                              int32_t* written, float budgetSeconds, WriteEntry writeEntry)
{
    const double start = paProfileSliceStart();
    for (; *index < capacity; ++*index) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return false;
        if (valid[*index])
            writeEntry(*index, position + (*written)++ * stride);
    }
    return true;
}

// A table read in slices: the stored entry layout and the next entry, from
// begin until a slice reads the last entry or finds one unusable.
class paProfileTableReader {
public:
    paProfileTableReader() = default;
    paProfileTableReader(const paProfileTableReader&) = delete;
    paProfileTableReader& operator=(const paProfileTableReader&) = delete;
    ~paProfileTableReader() { reset(); }

    // Checks the stored table (paBeginProfileTableRead); false when it does
    // not fit, and nothing is read.
    bool begin(const CDataBuffer* buffer, int32_t position, uint32_t size, int32_t countBytes, int32_t capacity);
    // Reads entries through readEntry(storedLayout, base), which answers
    // false for an unusable entry, until the count or the budget is reached.
    template <class ReadEntry>
    paProfileTableRead readSlice(float budgetSeconds, ReadEntry readEntry);
    // Forgets a read in progress.
    void reset();

private:
    paKeyedBlob* m_layout = nullptr;
    paProfileTableCursor m_cursor;
};

template <class ReadEntry>
paProfileTableRead paProfileTableReader::readSlice(float budgetSeconds, ReadEntry readEntry)
{
    if (!m_layout)
        return paProfileTableRead::kCorrupt;
    const double start = paProfileSliceStart();
    paProfileTableRead result = paProfileTableRead::kDone;
    for (; m_cursor.next < m_cursor.count; ++m_cursor.next) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return paProfileTableRead::kMore;
        if (!readEntry(*m_layout, m_cursor.first + m_cursor.next * m_cursor.stride)) {
            result = paProfileTableRead::kCorrupt;
            break;
        }
    }
    reset();
    return result;
}
