#pragma once
// The record tables a profile holds (players, clubs): one field of the
// profile blob holding the keyed header of the entry layout, the entry count
// (2 bytes for players, 1 for clubs, big-endian), then that many entries of
// the entry data size, in ascending id order. Written and read in slices
// whose time budget getTimeSeconds measures.
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/records/paDefaultDataFile.h"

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

// A record saved as a file of its own (a career, a tour, a competition)
// holds a record table (the player or club manager) in one field. Its write
// begins only while the table still holds the laidOut entries the field was
// sized for; a table that changed since is written empty (logged, with the
// record's name) rather than over the fields after it, and the answer is -1
// (a laidOut of -1 writes it empty). Otherwise the position after the header
// and count.
template <class Table>
int32_t paBeginSavedTable(Table& table, const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base,
                          const char* name, int32_t laidOut, const char* record)
{
    const int32_t position = base + int32_t(blob.findField(name)->offset);
    if (table.getCount() == laidOut)
        return table.beginProfileWrite(buffer, position);
    paLogLine("%s save: the %s changed while it was saved; saved without it", record, name);
    paKeyedBlob layout;
    Table::declareProfileFields(&layout);
    paBeginProfileTableWrite(buffer, position, layout, Table::kCountBytes, 0);
    return -1;
}
// Reads such a table whole, with no time limit; an absent field leaves it as
// it is. False when the stored table does not fit its field or an entry is
// unusable.
template <class Table>
bool paReadSavedTable(Table& table, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base,
                      const char* name)
{
    const paKeyedBlobField* field = blob.findField(name);
    if (!field)
        return true;
    table.clear();
    return table.beginProfileRead(buffer, base + int32_t(field->offset), field->size) &&
           table.readProfileSlice(buffer, 0.0f) == paProfileTableRead::kDone;
}

// What the profile's record tables share: the valid ids below a capacity and
// their count, and the profile field
// written and read in slices. Table gives declareProfileFields(schema) and,
// per entry, writeProfileEntry(layout, buffer, base, id) and
// readProfileEntry(stored, buffer, base), false for an unusable entry; for
// its default-data file, clear() and kDefaultsFile (the file's name). The
// default-data file holds the same table as a file of its own.
template <class Table, int32_t Capacity, int32_t CountBytes>
class paProfileRecordTable {
public:
    static constexpr int32_t kCapacity = Capacity;
    static constexpr int32_t kCountBytes = CountBytes;

    paProfileRecordTable(const paProfileRecordTable&) = delete;
    paProfileRecordTable& operator=(const paProfileRecordTable&) = delete;

    int32_t getCapacity() const { return m_capacity; }
    int32_t getCount() const { return m_count; }
    bool isValid(int32_t id) const { return id >= 0 && id < m_capacity && m_valid[id]; }

    // The profile field's size: header, count and room for every entry.
    static int64_t profileFieldSize()
    {
        paKeyedBlob layout;
        Table::declareProfileFields(&layout);
        return paProfileTableFieldSize(layout, kCapacity, kCountBytes);
    }
    // Writes the header and the count of valid entries at the position and
    // returns the position after them.
    int32_t beginProfileWrite(CDataBuffer* buffer, int32_t position) const
    {
        paKeyedBlob layout;
        Table::declareProfileFields(&layout);
        return paBeginProfileTableWrite(buffer, position, layout, kCountBytes, m_count);
    }
    // From *index, writes each valid entry at position + *written entries;
    // stops when the budget is used (0 = none). True once every id has been
    // visited.
    bool writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                           float budgetSeconds) const
    {
        paKeyedBlob layout;
        Table::declareProfileFields(&layout);
        return paWriteProfileTableSlice(m_valid, m_capacity, position, int32_t(layout.getDataSize()), index, written,
                                        budgetSeconds, [&](int32_t id, int32_t base) {
                                            static_cast<const Table*>(this)->writeProfileEntry(layout, buffer, base,
                                                                                               id);
                                        });
    }
    // Starts reading the field [position, position + size): checks the
    // stored table; false when it does not fit (nothing is read).
    bool beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size)
    {
        return m_reader.begin(buffer, position, size, kCountBytes, m_capacity);
    }
    // Reads entries until the stored count is reached or the budget is used.
    paProfileTableRead readProfileSlice(const CDataBuffer* buffer, float budgetSeconds)
    {
        return m_reader.readSlice(budgetSeconds, [&](const paKeyedBlob& stored, int32_t base) {
            return static_cast<Table*>(this)->readProfileEntry(stored, buffer, base);
        });
    }

    // Empties the table and answers its default-data file whole, which the
    // table keeps until the load ends (fatal when it cannot be read).
    CDataBuffer* loadDefaultsBegin(paFileSystem* files)
    {
        static_cast<Table*>(this)->clear();
        return m_defaults.keep(paReadDefaultDataFile(files, Table::kDefaultsFile));
    }
    // Reads the entries of the table whose header is at position, from the
    // entry whose index is the number of entries held, until the budget
    // (seconds; 0 = none) is used: the calls keep no state of their own.
    // True once every stored entry is in. A damaged file is logged and
    // leaves the table empty, and the load is over (true). The kept file is
    // released when the load is over.
    bool loadDefaultsContinue(const CDataBuffer* buffer, int32_t position, float budgetSeconds)
    {
        const double start = paProfileSliceStart();
        paKeyedBlob stored;
        paProfileTableCursor cursor;
        if (position < 0 || position > buffer->size ||
            !paBeginProfileTableRead(buffer, position, uint32_t(buffer->size - position), kCountBytes, m_capacity,
                                     &stored, &cursor))
            return failDefaults("its table does not fit the file");
        while (m_count < cursor.count) {
            if (paProfileSliceExpired(start, budgetSeconds))
                return false;
            const int32_t held = m_count;
            // An entry that adds no record (a bad or repeated id) would
            // also stall the resume point.
            if (!static_cast<Table*>(this)->readProfileEntry(stored, buffer, cursor.first + held * cursor.stride) ||
                m_count != held + 1)
                return failDefaults("an entry is unusable");
        }
        m_defaults.release();
        return true;
    }
    // The default-data file loaded in one go.
    void loadDefaults(paFileSystem* files) { loadDefaultsContinue(loadDefaultsBegin(files), 0, 0.0f); }
    // Writes the table as the editor copy of its default-data file, with
    // room for every id the table can hold. False (logged) when the write
    // fails.
    bool saveDefaults(paFileSystem* files) const
    {
        paKeyedBlob layout;
        Table::declareProfileFields(&layout);
        const int64_t size = paProfileTableFieldSize(layout, m_capacity, kCountBytes);
        if (size > INT32_MAX) {
            paLogLine("default data: \"%s\" would not fit a buffer", Table::kDefaultsFile);
            return false;
        }
        CDataBuffer buffer{int32_t(size)};
        int32_t index = 0;
        int32_t written = 0;
        writeProfileSlice(&buffer, beginProfileWrite(&buffer, 0), &index, &written, 0.0f);
        return paWriteDefaultDataCopy(files, Table::kDefaultsFile, buffer);
    }

protected:
    // capacity held between 0 and kCapacity; valid: the table's flags.
    paProfileRecordTable(int32_t capacity, bool* valid)
        : m_valid(valid), m_capacity(capacity < 0 ? 0 : (capacity > kCapacity ? kCapacity : capacity))
    {
    }
    ~paProfileRecordTable() = default;

    bool* m_valid;
    int32_t m_capacity;
    int32_t m_count = 0;
    paProfileTableReader m_reader;

private:
    bool failDefaults(const char* why)
    {
        paLogLine("default data: \"%s\" is damaged: %s", Table::kDefaultsFile, why);
        static_cast<Table*>(this)->clear();
        m_defaults.release();
        return true;
    }

    paKeptDefaultData m_defaults;
};
