#pragma once
// One input of the bat-mark and milestone save fuzz target, shared with the
// test that replays its corpus: arbitrary stored bytes read as a bat's mark
// state or as the milestone entity, the keyed records a match save carries
// for them.
//
// Input: one control byte, then the buffer. Control bit 0 chooses the record
// (bat marks, milestones); bit 1 makes the reader declare the record's schema
// before reading the stored header; bits 2-3 give the record's offset in the
// buffer.
//
// Whatever was read must keep the record's promises (at most ten marks; the
// milestone's flags 0 or 1 and its unused bytes 0), even when the read
// failed; a sound read must write back, read back from what was written to
// the same bytes and write the same bytes again. The record is then used as
// the game uses it. Answers false when that did not hold; a crash or a
// sanitizer report is the other failure.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/players/bat/CBatState.h"
#include "game/players/delivery/CMilestoneEntity.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace batmilestonefuzz {

enum Record : uint8_t { kBatMarks, kMilestones };
constexpr uint8_t kDeclareFirst = 2;

// A data buffer over exactly n bytes, so that any read past them meets the
// sanitizer's red zone.
struct ExactBuffer {
    ExactBuffer(const uint8_t* bytes, size_t n) : storage(new uint8_t[n ? n : 1]), buffer(0)
    {
        if (n > 0)
            memcpy(storage.get(), bytes, n);
        buffer.data = storage.get();
        buffer.size = int32_t(n);
        buffer.capacity = int32_t(n);
    }
    ~ExactBuffer() { buffer.data = nullptr; }
    std::unique_ptr<uint8_t[]> storage;
    CDataBuffer buffer;
};

struct Records {
    CBatState bat;
    CMilestoneEntity milestones;

    static void declare(Record record, paKeyedBlob* blob)
    {
        if (record == kBatMarks)
            CBatState::addKeyedFields(blob);
        else
            CMilestoneEntity::addKeyedFields(blob);
    }
    bool read(Record record, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
    {
        return record == kBatMarks ? bat.readKeyed(blob, buffer, base) : milestones.readKeyed(blob, buffer, base);
    }
    std::vector<uint8_t> write(Record record) const
    {
        paKeyedBlob blob;
        declare(record, &blob);
        CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
        const int32_t base = blob.writeHeader(&buffer, 0);
        if (record == kBatMarks)
            bat.writeKeyed(blob, &buffer, base);
        else
            milestones.writeKeyed(blob, &buffer, base);
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
    }
    bool same(Record record, const Records& other) const
    {
        return record == kBatMarks ? memcmp(&bat, &other.bat, sizeof bat) == 0
                                   : memcmp(&milestones, &other.milestones, sizeof milestones) == 0;
    }
};

inline bool read(Record record, Records* r, const CDataBuffer& buffer, int32_t offset, bool declareFirst)
{
    paKeyedBlob blob;
    if (declareFirst)
        Records::declare(record, &blob);
    const int32_t header = blob.readHeader(&buffer, offset);
    return header != paKeyedBlob::kError && r->read(record, blob, &buffer, offset + header);
}

inline bool keepsPromises(Record record, const Records& r)
{
    if (record == kBatMarks)
        return r.bat.cherryCount >= 0 && r.bat.cherryCount <= CBatState::kMaxPoints;
    const CMilestoneEntity& m = r.milestones;
    for (const CMilestoneStriker* slot : {&m.strikerA, &m.strikerB, &m.milestoneStrikerThisBall})
        if (slot->flag > 1 || slot->unused != 0)
            return false;
    return m.partnershipMilestoneThisBall <= 1 && m.reserved[0] == 0 && m.reserved[1] == 0 && m.reserved[2] == 0;
}

// Uses what was read as the game does; false when an answer breaks what the
// record promises.
inline bool use(Record record, Records* r)
{
    if (record == kBatMarks) {
        // The bat's visual paints the marks in use.
        float sum = 0.0f;
        for (int32_t i = 0; i < r->bat.cherryCount; ++i)
            sum += r->bat.cherries[i].a;
        (void)sum;
        return true;
    }
    CMilestoneEntity& m = r->milestones;
    const uint16_t a = m.strikerA.id;
    const uint16_t b = m.strikerB.id;
    m.addRuns(m.strikerRuns, true);
    m.addBall();
    m.setMilestoneStriker(b);
    m.acknowledgePartnershipMilestone();
    uint16_t over = 0;
    if (!m.getMilestoneStrikerThisOver(&over) || (over != a && over != b))
        return false;
    m.setStrikers(b, uint16_t(a + 1));
    return m.strikerA.id != m.strikerB.id;
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    const Record record = Record(data[0] & 1);
    const bool declareFirst = (data[0] & kDeclareFirst) != 0;
    const int32_t offset = (data[0] >> 2) & 3;
    ExactBuffer stored(data + 1, size - 1);

    Records r;
    const bool sound = read(record, &r, stored.buffer, offset, declareFirst);
    if (!keepsPromises(record, r))
        return false;
    if (sound) {
        const std::vector<uint8_t> written = r.write(record);
        ExactBuffer again(written.data(), written.size());
        Records back;
        if (!read(record, &back, again.buffer, 0, false) || !back.same(record, r) || back.write(record) != written)
            return false;
    }
    return use(record, &r) && keepsPromises(record, r);
}

} // namespace batmilestonefuzz
