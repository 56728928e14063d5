#pragma once
// One input of the match-record fuzz target, shared with the test that
// replays its corpus: arbitrary stored bytes read as one of the match records
// that saves and downloaded content hold.
//
// Input: one control byte, then the buffer. Control bits 0-2 choose the
// record (the order of kRecordNames); bit 3 makes a keyed reader declare its
// record's schema before reading the stored header, as a reader that knows
// the fields does (innings, dismissal, player statistics, match types); bits
// 4-5 give the record's offset in the buffer.
//
// Whatever was read must write back, read back sound from what was written,
// and write the same bytes again (an innings may list its players in
// another order: the same record); a read record is then used as the game
// uses one (totals, iteration, the rules and the verdict). Answers false when
// that did not hold; a crash or a sanitizer report is the other failure.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedString.h"
#include "game/rules/umpiring/CBallHistory.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/world/CGroundInfo.h"
#include "game/rules/scorecard/CInnings.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/CPlayerStats.h"
#include "tests/support/exact_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace recordfuzz {

enum Record : uint8_t {
    kInnings,
    kDismissal,
    kPlayerStats,
    kMatchType,
    kMatchTypeInMatchState,
    kMatchResult,
    kBallHistory,
    kGroundInfo,
};
// ORDER: Record.
inline const char* const kRecordNames[] = {"innings", "dismissal", "playerStats", "matchType",
                                           "matchTypeInMatchState", "matchResult", "ballHistory", "groundInfo"};
constexpr uint8_t kDeclareFirst = 8;

using tvtest::ExactBuffer;

// ---- Writing and reading each record as the game does

// The keyed records: declare(blob) names their fields, then the header and
// the data area follow one another.
template <class Declare, class Write>
std::vector<uint8_t> writeKeyed(Declare declare, Write write)
{
    paKeyedBlob blob;
    declare(&blob);
    const int32_t header = blob.headerSize();
    CDataBuffer buffer(header + int32_t(blob.getDataSize()));
    blob.writeHeader(&buffer, 0);
    write(blob, &buffer, header);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

// Reads the stored header at offset (after the declared fields when
// declareFirst) and hands the blob and its data start to read; false when
// the header does not fit.
template <class Declare, class Read>
bool readKeyed(const CDataBuffer& buffer, int32_t offset, bool declareFirst, Declare declare, Read read)
{
    paKeyedBlob blob;
    if (declareFirst)
        declare(&blob);
    const int32_t header = blob.readHeader(&buffer, offset);
    if (header == paKeyedBlob::kError)
        return false;
    return read(blob, offset + header);
}

inline const char* prefixOf(Record record) { return record == kMatchTypeInMatchState ? "matchState" : ""; }

// The record of each kind, made fresh for every read as a loader would.
struct Records {
    CInnings innings;
    CDismissal dismissal;
    CPlayerStats stats;
    CMatchType matchType;
    CMatchResult result;
    CBallHistory history;
    CGroundInfo ground;
};

inline std::vector<uint8_t> write(Record record, const Records& r)
{
    switch (record) {
    case kInnings:
        return writeKeyed(CInnings::addKeyedFields, [&](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
            r.innings.writeKeyed(b, buffer, base);
        });
    case kDismissal:
        return writeKeyed(CDismissal::addKeyedFields, [&](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
            r.dismissal.writeKeyed(b, buffer, base);
        });
    case kPlayerStats:
        return writeKeyed(CPlayerStats::addKeyedFields, [&](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
            r.stats.writeKeyed(b, buffer, base);
        });
    case kMatchType:
    case kMatchTypeInMatchState: {
        const char* prefix = prefixOf(record);
        return writeKeyed([&](paKeyedBlob* b) { CMatchType::declareSaveFields(b, prefix); },
                          [&](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
                              r.matchType.writeSaveData(b, buffer, base, prefix);
                          });
    }
    case kMatchResult: {
        CDataBuffer buffer(CMatchResult::getSaveSize());
        r.result.save(&buffer, 0);
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
    }
    case kBallHistory: {
        CDataBuffer buffer(CBallHistory::getSaveSize());
        r.history.save(&buffer, 0);
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
    }
    case kGroundInfo: {
        CDataBuffer buffer(CGroundInfo::getSaveSize());
        r.ground.save(&buffer, 0);
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
    }
    }
    return {};
}

// True when the record read sound.
inline bool read(Record record, const CDataBuffer& buffer, int32_t offset, bool declareFirst, Records* r)
{
    switch (record) {
    case kInnings:
        return readKeyed(buffer, offset, declareFirst, CInnings::addKeyedFields, [&](const paKeyedBlob& b, int32_t base) {
            return r->innings.readKeyed(b, &buffer, base);
        });
    case kDismissal:
        return readKeyed(buffer, offset, declareFirst, CDismissal::addKeyedFields,
                         [&](const paKeyedBlob& b, int32_t base) { return r->dismissal.readKeyed(b, &buffer, base); });
    case kPlayerStats:
        return readKeyed(buffer, offset, declareFirst, CPlayerStats::addKeyedFields,
                         [&](const paKeyedBlob& b, int32_t base) { return r->stats.readKeyed(b, &buffer, base); });
    case kMatchType:
    case kMatchTypeInMatchState: {
        const char* prefix = prefixOf(record);
        return readKeyed(
            buffer, offset, declareFirst, [&](paKeyedBlob* b) { CMatchType::declareSaveFields(b, prefix); },
            [&](const paKeyedBlob& b, int32_t base) {
                const char* why = nullptr;
                const bool ok = r->matchType.readSaveData(b, &buffer, base, prefix, &why);
                return ok && why == nullptr;
            });
    }
    case kMatchResult:
        return r->result.load(&buffer, offset);
    case kBallHistory:
        return r->history.load(&buffer, offset);
    case kGroundInfo:
        return r->ground.load(&buffer, offset);
    }
    return false;
}

// ---- Using a read record

// Every counted part of an innings within its capacity, and the player
// iteration ending after each held player once.
inline bool useInnings(const CInnings& read)
{
    CInnings innings = read;
    bool ok = innings.getExistingOverCount() <= CInnings::kMaxOvers &&
              innings.getDismissalCount() <= CInnings::kMaxDismissals &&
              innings.playerStatistics.getCount() <= CInningsPlayerTable::kMaxPlayers;
    int32_t players = 0;
    for (int32_t id = innings.nextPlayerId(CInningsPlayerTable::kEmptyKey); id != CInningsPlayerTable::kEmptyKey;
         id = innings.nextPlayerId(id)) {
        if (++players > CInningsPlayerTable::kSlots || !innings.getPlayerStatistics(id))
            return false;
    }
    ok = ok && players == innings.playerStatistics.getCount();
    volatile int32_t sink = innings.getTotalRuns() + innings.getExtras() + innings.getTotalRunAdjustments() +
                            innings.getFieldingSide() + innings.getUnsuccessfulChallenges(0) +
                            innings.getUnsuccessfulChallenges(1);
    (void)sink;
    if (CDismissal* last = innings.getLastDismissal())
        ok = ok && innings.getDismissalForPlayer(last->batterAssetId) != nullptr;
    // The game goes on with a read innings: another over, dismissal and
    // player where there is room (a full list logs its refusal).
    if (innings.getExistingOverCount() < CInnings::kMaxOvers)
        ok = ok && innings.registerOver() != nullptr;
    if (innings.getDismissalCount() < CInnings::kMaxDismissals)
        ok = ok && innings.registerDismissal(7) != nullptr;
    innings.tryRegisterPlayer(7);
    return ok;
}

inline bool useMatchType(const CMatchType& read)
{
    CMatchType type = read;
    if (!type.validate())
        return false;
    int32_t sum = type.categoriseMatchType() + type.getSessionCount() + type.oversInShortestInnings() +
                  type.haveCompulsoryClosureInEveryInnings() + type.haveBalancedCompulsoryClosures() +
                  type.getMaxOversInMatch() + type.getPowerplayOversFree() + type.calculateMaxRainTimePerDay() +
                  type.getNewBallAvailableAfterXOvers() + type.getFieldingRestrictionsRopeToUseInGame() +
                  type.nameLength();
    for (int32_t i = -1; i <= 4; ++i)
        sum += type.getMaxOversForInnings(i, 3 * i);
    const CMatchResultRules rules = CMatchResultRules::fromMatchType(type);
    sum += rules.closureOvers[3];
    volatile int32_t sink = sum;
    (void)sink;
    type.fixRestrictions();
    return type.validate();
}

inline void useResult(const CMatchResult& result)
{
    CMatchType twoInnings;
    twoInnings.setInningsPerSide(2);
    for (const CMatchType& type : {CMatchType(), twoInnings}) {
        const CMatchResultRules rules = CMatchResultRules::fromMatchType(type);
        CMatchResultSummary summary;
        result.fillResultSummary(rules, &summary);
        result.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&summary);
        for (bool plain : {false, true}) {
            paFixedString260 text;
            result.getResultString(rules, "Home", "Away", plain, true, &text);
        }
    }
}

inline bool use(Record record, const Records& r)
{
    switch (record) {
    case kInnings:
        return useInnings(r.innings);
    case kMatchType:
    case kMatchTypeInMatchState:
        return useMatchType(r.matchType);
    case kMatchResult:
        useResult(r.result);
        return true;
    case kBallHistory:
        return r.history.getCount() >= 0 && r.history.getCount() <= CBallHistory::kCapacity;
    default:
        return true;
    }
}

// The same innings, whatever slots its players took: a save lists them in
// slot order, so reading one back may place players that share a probe run
// in other slots.
inline bool sameInnings(const CInnings& a, const CInnings& b)
{
    if (memcmp(&a, &b, offsetof(CInnings, playerStatistics)) != 0 ||
        a.playerStatistics.getCount() != b.playerStatistics.getCount() ||
        a.getExistingOverCount() != b.getExistingOverCount() || a.getDismissalCount() != b.getDismissalCount() ||
        a.getUnsuccessfulChallenges(0) != b.getUnsuccessfulChallenges(0) ||
        a.getUnsuccessfulChallenges(1) != b.getUnsuccessfulChallenges(1))
        return false;
    for (int32_t slot = a.playerStatistics.nextOccupied(-1); slot >= 0; slot = a.playerStatistics.nextOccupied(slot)) {
        const CInningsPlayerTable::Slot& entry = a.playerStatistics.slots[slot];
        const int32_t other = b.playerStatistics.find(entry.key);
        if (other < 0 || memcmp(&entry.value, &b.playerStatistics.slots[other].value, sizeof(CPlayerStats)) != 0)
            return false;
    }
    return memcmp(a.overs.items, b.overs.items, sizeof(CInningsOver) * size_t(a.getExistingOverCount())) == 0 &&
           memcmp(a.dismissals.items, b.dismissals.items, sizeof(CDismissal) * size_t(a.getDismissalCount())) == 0;
}

inline bool feedRecordInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return true;
    const uint8_t control = data[0];
    const Record record = Record(control & 7);
    const int32_t offset = (control >> 4) & 3;
    const bool declareFirst = (control & kDeclareFirst) != 0;
    ExactBuffer stored(size - 1, data + 1);

    // Sound or not, what was read is a record the game may go on with (a
    // match type that did not read is left as it was).
    auto first = std::make_unique<Records>();
    read(record, stored.buffer, offset, declareFirst, first.get());
    if (!use(record, *first))
        return false;

    // What was read, written, reads back sound and writes the same bytes
    // (an innings: the same record).
    const std::vector<uint8_t> written = write(record, *first);
    ExactBuffer again(written.size(), written.data());
    auto second = std::make_unique<Records>();
    if (!read(record, again.buffer, 0, false, second.get()))
        return false;
    if (record == kInnings)
        return sameInnings(first->innings, second->innings);
    return write(record, *second) == written;
}

} // namespace recordfuzz
