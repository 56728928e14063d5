#pragma once
// One input of the match-state records fuzz target, shared with the test
// that replays its corpus: arbitrary stored bytes read as one of the records
// a match save nests (a team configuration, the progression, the score
// entity, an umpire), then used as the game uses them.
//
// Input: one control byte, then the buffer. Control bits 0-1 choose the
// record (the order of kRecordNames); bit 2 makes the reader declare the
// record's schema before reading the stored header; bits 3-4 give the
// record's offset in the buffer.
//
// Whatever was read must write back, read back sound from what was written
// and write the same bytes again; the read record is then used (player
// states, skill changes, the batting side, fielders off the field, the
// score's sums and iteration). Answers false when that did not hold; a crash
// or a sanitizer report is the other failure.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/scorecard/CScoreEntity.h"
#include "game/rules/format/CTeamConfig.h"
#include "game/rules/umpiring/CUmpire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace statefuzz {

enum Record : uint8_t { kTeamConfig, kProgression, kScore, kUmpire };
// ORDER: Record.
inline const char* const kRecordNames[] = {"teamConfig", "progression", "score", "umpire"};
constexpr uint8_t kDeclareFirst = 4;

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

// The records, made fresh for every read as a loader would.
struct Records {
    std::unique_ptr<CTeamConfig> team = std::make_unique<CTeamConfig>();
    CMatchProgressionEntity progression;
    CScoreEntity score;
    CUmpire umpire;

    void declare(Record record, paKeyedBlob* blob) const
    {
        switch (record) {
        case kTeamConfig: CTeamConfig::addKeyedFields(blob); break;
        case kProgression: CMatchProgressionEntity::addKeyedFields(blob); break;
        case kScore: CScoreEntity::addKeyedFields(blob); break;
        case kUmpire: CUmpire::addKeyedFields(blob); break;
        }
    }
    void write(Record record, const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
    {
        switch (record) {
        case kTeamConfig: team->writeKeyed(blob, buffer, base); break;
        case kProgression: progression.writeKeyed(blob, buffer, base); break;
        case kScore: score.writeKeyed(blob, buffer, base); break;
        case kUmpire: umpire.writeKeyed(blob, buffer, base); break;
        }
    }
    bool read(Record record, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
    {
        switch (record) {
        case kTeamConfig: return team->readKeyed(blob, buffer, base);
        case kProgression: return progression.readKeyed(blob, buffer, base);
        case kScore: return score.readKeyed(blob, buffer, base);
        case kUmpire: return umpire.readKeyed(blob, buffer, base);
        }
        return false;
    }
};

inline std::vector<uint8_t> write(Record record, const Records& r)
{
    paKeyedBlob blob;
    r.declare(record, &blob);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    r.write(record, blob, &buffer, blob.writeHeader(&buffer, 0));
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

inline bool read(Record record, Records* r, const CDataBuffer& buffer, int32_t offset, bool declareFirst)
{
    paKeyedBlob blob;
    if (declareFirst)
        r->declare(record, &blob);
    const int32_t header = blob.readHeader(&buffer, offset);
    return header != paKeyedBlob::kError && r->read(record, blob, &buffer, offset + header);
}

// Uses what was read as the game does; false when an answer breaks what the
// record promises.
inline bool use(Record record, Records* r)
{
    switch (record) {
    case kTeamConfig: {
        CTeamConfig& team = *r->team;
        if (!team.playerStateMap.headerIsSound() || !team.startOfMatchSkills.headerIsSound())
            return false;
        for (int32_t slot = team.playerStateMap.nextOccupied(-1); slot >= 0;
             slot = team.playerStateMap.nextOccupied(slot))
            if (team.getPlayerState(team.playerStateMap.slots[slot].key) != &team.playerStateMap.slots[slot].value)
                return false;
        for (int32_t slot = 0; slot < CClubLineup::LINEUP_SIZE; ++slot) {
            CPlayer career;
            career.id = team.matchClub.lineup.players[slot];
            team.applyMatchSkillChanges(&career);
            for (uint16_t skill : career.skills.skills)
                if (skill > CPlayerSkills::SINGLE_SKILL_MAX_VALUE)
                    return false;
        }
        (void)team.matchClub.getLineupSkillTotal();
        team.trySetPlayerState(12345, CPlayerState());
        return team.playerStateMap.getCount() <= 30 && team.fieldingManager.fieldCount() <= 150;
    }
    case kProgression: {
        CMatchProgressionEntity& p = r->progression;
        const int32_t side = p.determineCurrentBattingSide();
        (void)side;
        for (int32_t i = 0; i < p.bowlerRestrictions.used(); ++i) {
            const int32_t fielder = p.bowlerRestrictions.entries[i].fielder;
            (void)p.isFielderBowlerRestricted(fielder);
            p.clearRetiredFielder(fielder);
            if (p.isFielderRetired(fielder))
                return false;
        }
        p.setRetiredFielder(99);
        return p.bowlerRestrictions.isSound() && p.getLegalBallsThisOver() >= 0;
    }
    case kScore: {
        CScoreEntity& s = r->score;
        int32_t sum = 0;
        for (int32_t t = 0; t < CScoreEntity::kSlots; ++t)
            sum += s.getCurrentBallScoreOfType(t);
        if (sum != s.getCurrentBallScore())
            return false;
        const int32_t before = s.getCurrentInningsSolidScore();
        const int32_t ball = s.getCurrentBallScore();
        s.endBall();
        return s.getPreviousBallScore() == ball && s.getCurrentInningsSolidScore() == int32_t(uint32_t(before) + uint32_t(ball));
    }
    case kUmpire: return r->umpire.name[CUmpire::kNameBytes - 1] == 0;
    }
    return false;
}

// Two id maps hold the same entries, wherever their slots put them (a map
// rebuilt from another's slot order may place colliding ids elsewhere).
template <class Map>
bool sameEntries(const Map& a, const Map& b)
{
    if (a.getCount() != b.getCount())
        return false;
    for (int32_t slot = a.nextOccupied(-1); slot >= 0; slot = a.nextOccupied(slot)) {
        const auto* other = b.get(a.slots[slot].key);
        if (!other || memcmp(other, &a.slots[slot].value, sizeof *other) != 0)
            return false;
    }
    return true;
}

inline bool sameBytes(const void* a, const void* b, size_t from, size_t to)
{
    return memcmp(static_cast<const uint8_t*>(a) + from, static_cast<const uint8_t*>(b) + from, to - from) == 0;
}

// The same team configuration: equal bytes but for the maps' slot places.
inline bool sameTeamConfig(const CTeamConfig& a, const CTeamConfig& b)
{
    const size_t table = offsetof(CMatchClub, players);
    const size_t afterTable = table + sizeof(CMatchClub::PlayerTable);
    return sameBytes(&a, &b, 0, table) && sameEntries(a.matchClub.players, b.matchClub.players) &&
           sameBytes(&a, &b, afterTable, offsetof(CTeamConfig, playerStateMap)) &&
           sameEntries(a.playerStateMap, b.playerStateMap) && sameEntries(a.startOfMatchSkills, b.startOfMatchSkills);
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    const Record record = Record(data[0] & 3);
    const bool declareFirst = (data[0] & kDeclareFirst) != 0;
    const int32_t offset = (data[0] >> 3) & 3;
    ExactBuffer input(data + 1, size - 1);
    auto first = std::make_unique<Records>();
    read(record, first.get(), input.buffer, offset, declareFirst);
    const std::vector<uint8_t> written = write(record, *first);
    ExactBuffer again(written.data(), written.size());
    auto second = std::make_unique<Records>();
    if (!read(record, second.get(), again.buffer, 0, false))
        return false;
    if (record == kTeamConfig) {
        // The entries come back; their slots may differ, and so may the
        // order they are written in.
        auto third = std::make_unique<Records>();
        const std::vector<uint8_t> rewritten = write(record, *second);
        ExactBuffer once(rewritten.data(), rewritten.size());
        if (!read(record, third.get(), once.buffer, 0, false) || !sameTeamConfig(*first->team, *second->team) ||
            !sameTeamConfig(*second->team, *third->team))
            return false;
    } else if (write(record, *second) != written) {
        return false;
    }
    return use(record, first.get());
}

} // namespace statefuzz
