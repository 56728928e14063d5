/*
 * Places a tour's warm-ups and competition rounds on days counted from its start, and saves,
 * loads, displays and exposes that plan to Lua. An event holds the days from its start for as long
 * as one match lasts; the add and move operations ask daysFree, which asks isDayTaken for each
 * day, before they store a start. The day queries scan both lists, warm-ups first, and need no
 * sorting. A start is stored in one byte, hence the limits of 255 and 256. The Lua functions check
 * script values, turn 1-based indexes and rounds into 0-based ones, and then call the same
 * members.
 */
#include "game/metagame/tours/CTourTemplate.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/luabind/paLuaTable.h"
#include "game/metagame/clubs/CClubManager.h"
#include "engine/core/serial/paNestedRecord.h"
#include "game/metagame/tours/detail/paTourScriptNumbers.h"
#include "game/ui/competitions/CEventCalendarWidget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void CTourTemplate::setName(const char* text)
{
    // The copy below stops one byte short of the array, so this zero fill supplies the terminator:
    // of a 30-character text the first 21 bytes stay. A null text gives an empty name.
    memset(name, 0, sizeof name);
    strncpy(name, text ? text : "", sizeof name - 1);
}

CWarmUpEvent* CTourTemplate::getWarmUpEventByIndex(int32_t i)
{
    return i >= 0 && i < warmUpEvents.count ? &warmUpEvents.items[i] : nullptr;
}
CCompetitionEvent* CTourTemplate::getCompetitionEventByIndex(int32_t i)
{
    return i >= 0 && i < competitionEvents.count ? &competitionEvents.items[i] : nullptr;
}
const CWarmUpEvent* CTourTemplate::getWarmUpEventByIndex(int32_t i) const
{
    return i >= 0 && i < warmUpEvents.count ? &warmUpEvents.items[i] : nullptr;
}
const CCompetitionEvent* CTourTemplate::getCompetitionEventByIndex(int32_t i) const
{
    return i >= 0 && i < competitionEvents.count ? &competitionEvents.items[i] : nullptr;
}

// Compares with the event's operator==, not by address, so a caller's copy finds the stored
// element. The first match wins.
int32_t CTourTemplate::findWarmUpEvent(const CWarmUpEvent& event) const
{
    for (int32_t i = 0; i < warmUpEvents.count; ++i)
        if (warmUpEvents.items[i] == event)
            return i;
    return -1;
}

int32_t CTourTemplate::findCompetitionEvent(const CCompetitionEvent& event) const
{
    for (int32_t i = 0; i < competitionEvents.count; ++i)
        if (competitionEvents.items[i] == event)
            return i;
    return -1;
}

int32_t CTourTemplate::placedRounds(const CCompetitionEvent& event)
{
    // Takes the smaller of the rounds the event should have and the days it really stores, so
    // loops over the result never read a day that was not placed. Four rounds with two stored days
    // give 2; a negative count gives 0.
    return std::max(0, std::min(event.getRoundCount(), event.daysFromStartOfTour.count));
}

// ---------------------------------------------------------------- days

bool CTourTemplate::isDayTaken(int32_t day, const CWarmUpEvent* exceptWarmUp,
                               const CCompetitionEvent* exceptCompetition, int32_t exceptRound) const
{
    // The end of a block is exclusive: a warm-up starting on day 10 with a duration of 3 holds
    // days 10, 11 and 12, and day 13 is free.
    for (int32_t i = 0; i < warmUpEvents.count; ++i) {
        const CWarmUpEvent& e = warmUpEvents.items[i];
        if (exceptWarmUp && e == *exceptWarmUp)
            continue;
        const int32_t start = e.daysFromStartOfTour;
        if (start <= day && day < start + e.getMatchDuration())
            return true;
    }
    for (int32_t i = 0; i < competitionEvents.count; ++i) {
        const CCompetitionEvent& e = competitionEvents.items[i];
        const int32_t n = e.getMatchDuration();
        for (int32_t r = 0; r < placedRounds(e); ++r) {
            const int32_t start = e.getDaysFromStartOfTour(r);
            if (start <= day && day < start + n) {
                // The first block found on the day decides, which relies on no day having two
                // holders. For the excepted competition only the excepted round counts as free;
                // its other rounds still block the day. With exceptRound -1 the competition blocks
                // like any other.
                if (exceptCompetition && exceptRound >= 0 && e == *exceptCompetition)
                    return r != exceptRound;
                return true;
            }
        }
    }
    return false;
}

bool CTourTemplate::daysFree(int32_t day, int32_t n, const CWarmUpEvent* exceptWarmUp,
                             const CCompetitionEvent* exceptCompetition, int32_t exceptRound) const
{
    // Checks only for other events, not for the end of the tour, so callers bound the day
    // themselves. Day 5 with n 3 tests days 5, 6 and 7.
    for (int32_t d = day; d < day + n; ++d)
        if (isDayTaken(d, exceptWarmUp, exceptCompetition, exceptRound))
            return false;
    return true;
}

bool CTourTemplate::tryToAddWarmUpEvent(const CWarmUpEvent& event)
{
    // Only room and overlap are tested here. No tour length is passed in, so keeping the warm-up
    // inside the tour is up to the caller.
    if (warmUpEvents.full() ||
        !daysFree(event.daysFromStartOfTour, event.getMatchDuration(), nullptr, nullptr, -1))
        return false;
    return warmUpEvents.append(event);
}

bool CTourTemplate::tryToAddCompetitionOnStartDay(CCompetitionEvent& event, int32_t startDay, int32_t tourLength)
{
    const int32_t rounds = event.getRoundCount();
    // Both refusals come before the event is touched, unlike the one after the search, which
    // leaves the placed days in it.
    if (competitionEvents.full() || rounds > MAX_COMPETITION_ROUNDS)
        return false;
    const int32_t n = event.getMatchDuration();
    // Days past 255 cannot be stored, so the search stops there.
    const int32_t end = std::min(tourLength, 256);
    // Days already stored in the event count towards its rounds, so only the missing ones are
    // searched for. The start day is reduced to a byte first: 260 becomes 4. For example, with
    // start 0, two rounds of 3 days and day 4 taken, round one gets day 0, the starts 3 and 4
    // fail, and round two gets day 5.
    for (int32_t day = uint8_t(startDay); day < end && event.daysFromStartOfTour.count < rounds;) {
        if (daysFree(day, n, nullptr, nullptr, -1)) {
            event.daysFromStartOfTour.append(uint8_t(day));
            // Appended together with the day so that both lists keep one entry per round; the
            // ground is still unchosen.
            event.groundIndex.append(INVALID_GROUND_INDEX);
            // The event is not yet in competitionEvents, so daysFree cannot see the rounds placed
            // so far. Stepping over the whole block is what keeps its rounds from overlapping each
            // other.
            day += n;
        } else {
            ++day;
        }
    }
    // A caller that tries again with the same object starts with the days left in it, so it must
    // empty them first if it wants a fresh placement.
    if (event.daysFromStartOfTour.count != rounds)
        return false;
    return competitionEvents.append(event);
}

namespace {

// The move's search: from the clamped target towards delta's side, the
// first start whose n days are free (the event's own days aside).
template <class Free>
int32_t findMoveTarget(int32_t old, int32_t delta, int32_t n, int32_t tourLength, bool keepSearching, Free free)
{
    // The first target is pulled back so that n days fit before the tour's end: old 10, delta 5, n
    // 3 and a tour of 14 days give min(15, 11) = 11. A target below 0 becomes 0.
    int32_t target = std::min(old + delta, tourLength - n);
    if (target < 0)
        target = 0;
    // A delta of 0 counts as backwards.
    const int32_t step = delta > 0 ? 1 : -1;
    // The cap of 256 keeps each returned day storable in a byte. A tour length of 0 or less leaves
    // no candidate, so the result is -1.
    const int32_t end = std::min(tourLength, 256);
    // Searching on can carry an event over another one. Moving a 3-day event from day 10 by -1
    // while days 7 to 9 are taken tries 9, 8, 7, 6 and 5 in vain and lands on 4. Without
    // keepSearching only the first target is tried.
    for (; target >= 0 && target < end; target += step) {
        if (free(target))
            return target;
        if (!keepSearching)
            return -1;
    }
    return -1;
}

} // namespace

bool CTourTemplate::tryToMoveWarmUpEventBy(CWarmUpEvent& event, int32_t delta, int32_t tourLength,
                                           bool keepSearching)
{
    const int32_t n = event.getMatchDuration();
    const int32_t old = event.daysFromStartOfTour;
    // The event itself is excepted, so it may move onto days it holds now, such as a 3-day event
    // going from day 10 to 11. The exception is matched with ==, so the event must stay unchanged
    // until the search is over.
    const int32_t target = findMoveTarget(old, delta, n, tourLength, keepSearching,
                                          [&](int32_t day) { return daysFree(day, n, &event, nullptr, -1); });
    if (target < 0)
        return false;
    event.daysFromStartOfTour = uint8_t(target);
    // Clamping or searching can end on the old day, for instance when the event already stands at
    // the edge. That counts as not moved.
    return target != old;
}

bool CTourTemplate::tryToMoveCompetitionEventBy(CCompetitionEvent& event, int32_t round, int32_t delta,
                                                int32_t tourLength, bool keepSearching)
{
    // Only a round that already has a day can be moved; an unplaced one has no old day to start
    // from.
    if (round < 0 || round >= event.daysFromStartOfTour.count)
        return false;
    const int32_t n = event.getMatchDuration();
    const int32_t old = event.getDaysFromStartOfTour(round);
    // Passing the round along with the event excepts just this round's days, so the competition's
    // other rounds still stand in the way.
    const int32_t target = findMoveTarget(old, delta, n, tourLength, keepSearching,
                                          [&](int32_t day) { return daysFree(day, n, nullptr, &event, round); });
    if (target < 0)
        return false;
    event.setDaysFromStartOfTour(target, round);
    return target != old;
}

bool CTourTemplate::deleteWarmUpEvent(const CWarmUpEvent& event)
{
    const int32_t i = findWarmUpEvent(event);
    if (i < 0)
        return false;
    // The index is settled before the removal and event is not read afterwards, because it may
    // refer to the very slot being removed.
    warmUpEvents.removeAt(i);
    return true;
}

bool CTourTemplate::deleteCompetitionEvent(const CCompetitionEvent& event)
{
    const int32_t i = findCompetitionEvent(event);
    if (i < 0)
        return false;
    competitionEvents.removeAt(i);
    return true;
}

void CTourTemplate::clearEvents()
{
    warmUpEvents.clear();
    competitionEvents.clear();
}

uint8_t CTourTemplate::getNextEventStartDay(int32_t fromDay) const
{
    // Only a start below the best so far replaces it, so 255 comes back when no event starts from
    // fromDay to day 254. With starts on 20, 3 and 9, fromDay 4 and fromDay 9 both give 9.
    int32_t best = NO_MORE_EVENTS;
    auto consider = [&](int32_t start) {
        if (start >= fromDay && start < best)
            best = start;
    };
    for (int32_t i = 0; i < warmUpEvents.count; ++i)
        consider(warmUpEvents.items[i].daysFromStartOfTour);
    for (int32_t i = 0; i < competitionEvents.count; ++i)
        for (int32_t r = 0; r < placedRounds(competitionEvents.items[i]); ++r)
            consider(competitionEvents.items[i].getDaysFromStartOfTour(r));
    return uint8_t(best);
}

uint8_t CTourTemplate::getEventStartingOnDay(int32_t day, int32_t* warmUp, int32_t* competition,
                                             int32_t* round) const
{
    // The result is a duration, not a day. As only the indexes of the event found are written, a
    // caller should preset them, for example to -1, to tell a warm-up from a round.
    for (int32_t i = 0; i < warmUpEvents.count; ++i)
        if (warmUpEvents.items[i].daysFromStartOfTour == day) {
            *warmUp = i;
            return warmUpEvents.items[i].getMatchDuration();
        }
    for (int32_t i = 0; i < competitionEvents.count; ++i) {
        const CCompetitionEvent& e = competitionEvents.items[i];
        for (int32_t r = 0; r < placedRounds(e); ++r)
            if (e.getDaysFromStartOfTour(r) == day) {
                *competition = i;
                *round = r;
                return e.getMatchDuration();
            }
    }
    return NO_MORE_EVENTS;
}

bool CTourTemplate::getEventOnDay(int32_t day, int32_t* warmUp, int32_t* competition, int32_t* round) const
{
    // Unlike getEventStartingOnDay this accepts each day of a block, with the same exclusive end
    // as isDayTaken. The outputs of the other kind are left as they were, which luaEventOnDay uses
    // to tell the kinds apart.
    for (int32_t i = 0; i < warmUpEvents.count; ++i) {
        const CWarmUpEvent& e = warmUpEvents.items[i];
        if (e.daysFromStartOfTour <= day && day < e.daysFromStartOfTour + e.getMatchDuration()) {
            *warmUp = i;
            return true;
        }
    }
    for (int32_t i = 0; i < competitionEvents.count; ++i) {
        const CCompetitionEvent& e = competitionEvents.items[i];
        for (int32_t r = 0; r < placedRounds(e); ++r) {
            const int32_t start = e.getDaysFromStartOfTour(r);
            if (start <= day && day < start + e.getMatchDuration()) {
                *competition = i;
                *round = r;
                return true;
            }
        }
    }
    return false;
}

bool CTourTemplate::getIsClubPartOfTour(int32_t clubId) const
{
    bool set[256] = {};
    addClubIdsToSet(set);
    // The range test must come before the lookup, since it keeps the index inside the 256 entries.
    // While the host or touring club has its default id of 255, asking for 255 gives true.
    return clubId >= 0 && clubId < 256 && set[clubId];
}

void CTourTemplate::addClubIdsToSet(bool (&set)[256]) const
{
    // Entries are only ever set, never cleared, so the caller passes an initialised array and can
    // collect several tours in one.
    for (int32_t i = 0; i < warmUpEvents.count; ++i)
        set[warmUpEvents.items[i].opponentId] = true;
    // The additional opponent counts only when the competition has more than two clubs; otherwise
    // its id is ignored.
    for (int32_t i = 0; i < competitionEvents.count; ++i)
        if (competitionEvents.items[i].competitionTemplate.numClubs > 2)
            set[competitionEvents.items[i].additionalOpponentId] = true;
    set[hostId] = true;
    set[touringId] = true;
}

// ---------------------------------------------------------------- calendar

namespace {

// The club the manager holds under id, or its first slot, so that an
// unknown id still shows a club's name.
const CClub* clubOrFirst(CClubManager& clubs, int32_t id)
{
    // The result may still be null when the first slot has no club, so the users of this function
    // test for it.
    return clubs.getIsValidClubId(id) ? clubs.getClub(id) : clubs.getClubSlot(0);
}

paString clubName(const CClub* club)
{
    return club ? paString::fromChars(club->name, int32_t(strnlen(club->name, sizeof club->name))) : paString();
}

paString boundedText(const char* text, size_t bytes)
{
    // strnlen stops at the size of the field, so a text that fills its array without a terminator
    // is not read past its end.
    return paString::fromChars(text, int32_t(strnlen(text, bytes)));
}

// Holds what is the same for every entry of one fill, so that warm-ups and rounds go through the
// same clipping. It keeps a reference to the calendar and is meant to live only during that fill.
struct CalendarPlacement {
    CFontRenderer* fonts;
    paTextureManager* textures;
    CEventCalendarWidget& calendar;
    // endDay is exclusive, and firstCell is the cell in which firstDay appears.
    int32_t firstDay, endDay, firstCell;

    // Clips the event's days to the shown ones and adds its entry.
    void add(int32_t start, int32_t n, const CTourCalendarOutcome& outcome, const paString& title,
             const paString& subtitle, const paString& detail, const char* icon) const
    {
        // With days 7 to 13 shown (endDay 14) and firstCell 2, an event from day 5 lasting 4 days
        // has end 9. Its start is raised to 7, so it is added in cell 2 with 2 visible days.
        int32_t end = start + n;
        if (start < firstDay) {
            if (end < firstDay)
                return;
            start = firstDay;
        }
        if (end >= endDay)
            end = endDay;
        // After the clipping above, start can be negative only if firstDay is negative too; there
        // is no tour day to show there.
        if (start < 0 || start >= endDay)
            return;
        // The widget gets both the visible length and the full duration n, which differ when an
        // event is cut at an edge.
        calendar.addEvent(fonts, textures, start - firstDay + firstCell, end - start, n, outcome.completed,
                          outcome.won, title, subtitle, detail, icon);
    }
};

} // namespace

void CTourTemplate::addEventsToCalendar(CFontRenderer* fonts, paTextureManager* textures, CClubManager& clubs,
                                        CEventCalendarWidget& calendar, int32_t firstDay, int32_t endDay,
                                        int32_t firstCell, const ITourCalendarOutcomes* outcomes) const
{
    // Each call replaces the calendar's contents, so the events of two templates cannot be
    // gathered by calling this twice.
    calendar.clearEvents();
    const CalendarPlacement place{fonts, textures, calendar, firstDay, endDay, firstCell};
    paFixedString260 text;
    for (int32_t i = 0; i < warmUpEvents.count; ++i) {
        const CWarmUpEvent& e = warmUpEvents.items[i];
        // Without outcomes the defaults apply: not completed, not won, no bye and opponent -1.
        const CTourCalendarOutcome outcome = outcomes ? outcomes->warmUp(i) : CTourCalendarOutcome{};
        const CClub* opponent = clubOrFirst(clubs, e.opponentId);
        // sizeof does not evaluate its operand, so taking the icon's size is valid even when
        // opponent is null. The precision limits the read to the array.
        text.format("ui/textures/clubIcons_small/%.*s.texture", int(sizeof opponent->icon),
                    opponent ? opponent->icon : "");
        place.add(e.daysFromStartOfTour, e.getMatchDuration(), outcome, paString::fromCString(Localise("WarmUp")),
                  boundedText(e.matchType.name, sizeof e.matchType.name), clubName(opponent), text.c_str());
    }
    for (int32_t i = 0; i < competitionEvents.count; ++i) {
        const CCompetitionEvent& e = competitionEvents.items[i];
        const CCompetitionTemplate& rules = e.competitionTemplate;
        // The icon path has its own buffer because text is rewritten for each round, while the
        // path serves all rounds of the competition.
        paFixedString260 icon;
        icon.format("ui/textures/compIcons_small/%.*s.texture", int(sizeof rules.icon), rules.icon);
        for (int32_t r = 0; r < placedRounds(e); ++r) {
            const CTourCalendarOutcome outcome = outcomes ? outcomes->round(i, r) : CTourCalendarOutcome{};
            paString detail;
            // A bye names no club. Otherwise an opponent id of 0 or more is used, 0 being a real
            // id, and -1 falls back to the tour's host.
            if (outcome.bye)
                detail = paString::fromCString(Localise("Bye"));
            else
                detail = clubName(clubOrFirst(clubs, outcome.opponentId >= 0 ? outcome.opponentId : hostId));
            text.format("%.*s %d", int(sizeof rules.matchType.name), rules.matchType.name, int(r + 1));
            place.add(e.getDaysFromStartOfTour(r), e.getMatchDuration(), outcome,
                      paString::fromCString(Localise("Comp")), paString::fromCString(text.c_str()), detail,
                      icon.c_str());
        }
    }
    // Has to follow the last added entry: called any earlier, it would run before the new entries
    // have named their icons.
    calendar.releaseUnusedEventIcons();
}

// ---------------------------------------------------------------- keyed record

namespace {

// ORDER: the saved template; counts and event lists are its own.
constexpr paSchemaField kTemplateFields[] = {
    PA_SAVED_FIELD(CTourTemplate, name, Text),
    paCountField("warmUpEventsCount"),
    paCustomField("warmUpEvents", 0),
    paCountField("competitionEventsCount"),
    paCustomField("competitionEvents", 0),
    PA_SAVED_FIELD(CTourTemplate, startYear, Be16, 0),
    PA_SAVED_FIELD(CTourTemplate, startMonth, Byte, 0),
    PA_SAVED_FIELD(CTourTemplate, where, Byte, 1),
    PA_SAVED_FIELD(CTourTemplate, hostId, Byte, 255),
    PA_SAVED_FIELD(CTourTemplate, touringId, Byte, 255),
};

// The events' nested arrays are sized from their own layouts.
uint32_t eventArraySize(const char* name)
{
    // Every other name is sized as competitionEvents. That holds while these two are the only
    // custom fields of size 0 in the table; a third would need its own branch.
    if (strcmp(name, "warmUpEvents") == 0)
        return uint32_t(nestedArraySize(&CWarmUpEvent::addKeyedLayout, CTourTemplate::MAX_WARM_UP_EVENTS));
    return uint32_t(nestedArraySize(&CCompetitionEvent::addKeyedLayout, CTourTemplate::MAX_COMPETITION_EVENTS));
}

// Reads a list saved as its count and a nested array: when the array is
// there the list is emptied and min(count, room) elements, each read over
// a constructed one, are appended.
template <class List>
bool readEventList(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* countName,
                   const char* name, List* list)
{
    uint16_t stored = 0;
    // An error here is remembered, not returned, so the array is still tried. A record with the
    // array but no count reads as an empty list.
    bool sound = readKeyedFieldInt16(&blob, buffer, base, countName, &stored, 0) != paKeyedBlob::kError;
    // Without the array the list keeps what it held before the call.
    if (!blob.findField(name))
        return sound;
    list->clear();
    const int32_t n = std::min<int32_t>(stored, List::kCapacity);
    const paArrayRead read = readArray(blob, buffer, base, name, n, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
        // A new event for each element means that fields missing from its record cannot take over
        // values from the element before it.
        std::remove_reference_t<decltype(list->items[0])> event;
        const bool inside = event.readKeyed(inner, buffer, at);
        // The element is appended even when its read reports failure, so the positions in the list
        // still match those in the record.
        list->append(event);
        return inside;
    });
    return sound && read != paArrayRead::Corrupt;
}

} // namespace

void CTourTemplate::addKeyedLayout(paKeyedBlob* blob)
{
    // The table's order sets the field order. The two event arrays are sized for the most events a
    // template can hold, not for those it has now, so the layout is the same for every template.
    for (const paSchemaField& field : kTemplateFields)
        blob->addField(field.name, field.coding == paFieldCoding::Custom && field.size == 0
                                       ? eventArraySize(field.name)
                                       : uint32_t(field.size));
}

void CTourTemplate::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kTemplateFields);
    // The reader takes the number of elements from this field, so it has to match the count passed
    // to writeArray. The names must be those in kTemplateFields.
    writeSchemaFieldBe16(blob, buffer, base, "warmUpEventsCount", uint16_t(warmUpEvents.count));
    writeArray(blob, buffer, base, "warmUpEvents", warmUpEvents.count, &CWarmUpEvent::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   warmUpEvents.items[i].writeKeyed(inner, buffer, at);
               });
    writeSchemaFieldBe16(blob, buffer, base, "competitionEventsCount", uint16_t(competitionEvents.count));
    writeArray(blob, buffer, base, "competitionEvents", competitionEvents.count, &CCompetitionEvent::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   competitionEvents.items[i].writeKeyed(inner, buffer, at);
               });
}

bool CTourTemplate::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kTemplateFields);
    // The stored text may fill all 22 bytes, so the last one is forced to zero.
    name[kNameBytes - 1] = 0;
    // The &= operator does not short-circuit, so both lists are read even after an earlier
    // failure.
    sound &= readEventList(blob, buffer, base, "warmUpEventsCount", "warmUpEvents", &warmUpEvents);
    sound &= readEventList(blob, buffer, base, "competitionEventsCount", "competitionEvents", &competitionEvents);
    // Older records kept the start as a date, in the local calendar.
    int64_t date = 0;
    bool dated = false;
    // startDate is preferred, and startDateRaw is looked at only if it is absent. Unlike the
    // failures above, an error in either returns at once.
    if (blob.findField("startDate")) {
        uint8_t bytes[8] = {};
        if (blob.readField(buffer, base, "startDate", bytes, 8) == paKeyedBlob::kError)
            return false;
        // The bytes are stored lowest first, so the loop starts at the highest: 0x10, 0x27 and six
        // zeros give 0x2710, or 10000. The shift is done unsigned because the date is signed.
        for (int32_t i = 7; i >= 0; --i)
            date = int64_t(uint64_t(date) << 8 | bytes[i]);
        dated = true;
    } else if (blob.findField("startDateRaw")) {
        uint64_t raw = 0;
        if (blob.readFieldInt64(buffer, base, "startDateRaw", &raw, 0) == paKeyedBlob::kError)
            return false;
        date = int64_t(raw);
        dated = true;
    }
    // A flag is used because 0 is itself a possible date. This must run after readSchemaFields,
    // which would otherwise overwrite the year and month with the stored or default values.
    if (dated) {
        const CDateTime local = UTCTime::toLocalSystemTime(UTCTime{date});
        startYear = local.year;
        startMonth = uint8_t(local.month);
    }
    return sound;
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CTourTemplateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTourTemplate, g_CTourTemplateRegistration);

namespace {

// M is a pointer to a member, so this one template serves as the getter for each numeric field,
// the 16-bit startYear included.
template <auto M>
int32_t luaByte(const CTourTemplate& t)
{
    return t.*M;
}
template <auto M>
void luaSetByte(CTourTemplate& t, paLuaInteger value)
{
    // Converts to the field's own type without a range check, so a script that sets hostId to 300
    // stores 44.
    t.*M = static_cast<std::remove_reference_t<decltype(t.*M)>>(value.value);
}

// Events a script moves or names by index are the template's own.
CWarmUpEvent& heldWarmUp(lua_State* L, CTourTemplate& t, CWarmUpEvent& event)
{
    // Compares addresses, not identity: a move writes into the event it is given, so with an equal
    // copy the template itself would not change. luaL_error does not return, so the code after it
    // runs only for a held event.
    const CWarmUpEvent* first = t.warmUpEvents.items;
    if (&event < first || &event >= first + t.warmUpEvents.count)
        luaL_error(L, "CTourTemplate: the warm-up is not one of this template's (getWarmUpEventByIndex)");
    return event;
}
CCompetitionEvent& heldCompetition(lua_State* L, CTourTemplate& t, CCompetitionEvent& event)
{
    const CCompetitionEvent* first = t.competitionEvents.items;
    if (&event < first || &event >= first + t.competitionEvents.count)
        luaL_error(L, "CTourTemplate: the competition is not one of this template's (getCompetitionEventByIndex)");
    return event;
}

int32_t luaCanCreateWarmUps(const CTourTemplate& t)
{
    // The room left, not the total: 5 slots with 2 warm-ups held give 3.
    return CTourTemplate::MAX_WARM_UP_EVENTS - t.getWarmUpEventCount();
}
int32_t luaCanCreateCompetitions(const CTourTemplate& t)
{
    return CTourTemplate::MAX_COMPETITION_EVENTS - t.getCompetitionEventCount();
}

// A script's 1-based index as a 0-based one, -1 outside 1 to count.
int32_t scriptIndex(paLuaInteger i, int32_t count)
{
    // Compares at the script integer's full width before narrowing, so a huge value cannot wrap
    // into the range. With a count of 3, 1 gives 0, 3 gives 2, and 0 or 4 gives -1, for which the
    // getters return null.
    return i.value < 1 || i.value > count ? -1 : int32_t(i.value - 1);
}

paLuaView<CWarmUpEvent> luaWarmUpAt(CTourTemplate& t, lua_State* L, paLuaInteger i)
{
    CWarmUpEvent* event = t.getWarmUpEventByIndex(scriptIndex(i, t.getWarmUpEventCount()));
    if (!event)
        luaL_error(L, "CTourTemplate: warm-up %d is not 1 to %d", tourShownNumber(i), int(t.getWarmUpEventCount()));
    // The view holds the address of the element in the template's list, which is what heldWarmUp
    // accepts for a later move.
    return {event};
}
paLuaView<CCompetitionEvent> luaCompetitionAt(CTourTemplate& t, lua_State* L, paLuaInteger i)
{
    CCompetitionEvent* event = t.getCompetitionEventByIndex(scriptIndex(i, t.getCompetitionEventCount()));
    if (!event)
        luaL_error(L, "CTourTemplate: competition %d is not 1 to %d", tourShownNumber(i),
                   int(t.getCompetitionEventCount()));
    return {event};
}

// The last script argument may be of any type and is ignored.
bool luaAddWarmUp(CTourTemplate& t, const CWarmUpEvent& event, paLuaAny) { return t.tryToAddWarmUpEvent(event); }
bool luaAddCompetition(CTourTemplate& t, lua_State* L, CCompetitionEvent& event, paLuaInteger startDay,
                       paLuaInteger tourLength)
{
    // Raised as an error so that a script can tell it from the plain false that means no room or
    // no free days.
    if (event.getRoundCount() > CTourTemplate::MAX_COMPETITION_ROUNDS)
        luaL_error(L, "CTourTemplate: a tour's competition has at most %d rounds, not %d",
                   int(CTourTemplate::MAX_COMPETITION_ROUNDS), int(event.getRoundCount()));
    // The start day wraps as in the member function. Clamping the length does not change the
    // result, since the search stops at 256 and a negative length finds no day.
    return t.tryToAddCompetitionOnStartDay(event, int32_t(uint8_t(startDay.value)),
                                           int32_t(std::clamp<lua_Integer>(tourLength.value, -1, 256)));
}
bool luaMoveWarmUp(CTourTemplate& t, lua_State* L, CWarmUpEvent& event, paLuaInteger delta, paLuaInteger tourLength,
                   bool keepSearching)
{
    // A stored day is at most 255, so a delta of 512 either way already passes both ends of the
    // tour; the clamp only keeps the sum from overflowing.
    return t.tryToMoveWarmUpEventBy(heldWarmUp(L, t, event), int32_t(std::clamp<lua_Integer>(delta.value, -512, 512)),
                                    int32_t(std::clamp<lua_Integer>(tourLength.value, -1, 256)), keepSearching);
}
bool luaMoveCompetition(CTourTemplate& t, lua_State* L, CCompetitionEvent& event, paLuaInteger round,
                        paLuaInteger delta, paLuaInteger tourLength, bool keepSearching)
{
    // Ownership is checked first because the valid rounds are then read from the held event.
    CCompetitionEvent& held = heldCompetition(L, t, event);
    const int32_t r = scriptIndex(round, held.daysFromStartOfTour.count);
    if (r < 0)
        luaL_error(L, "CTourTemplate: round %d is not 1 to %d", tourShownNumber(round),
                   int(held.daysFromStartOfTour.count));
    return t.tryToMoveCompetitionEventBy(held, r, int32_t(std::clamp<lua_Integer>(delta.value, -512, 512)),
                                         int32_t(std::clamp<lua_Integer>(tourLength.value, -1, 256)), keepSearching);
}
// Deletion matches by ==, so unlike a move it also accepts a copy. The script is not told whether
// an event was found.
void luaDeleteWarmUp(CTourTemplate& t, const CWarmUpEvent& event) { t.deleteWarmUpEvent(event); }
void luaDeleteCompetition(CTourTemplate& t, const CCompetitionEvent& event) { t.deleteCompetitionEvent(event); }

// The warm-up on the day, or the competition and its 1-based round, or nothing.
paLuaPushed luaEventOnDay(CTourTemplate& t, lua_State* L, paLuaInteger day)
{
    // The -1 values matter: getEventOnDay sets only the indexes of the kind it finds, and the test
    // on warmUp below depends on that.
    int32_t warmUp = -1, competition = -1, round = -1;
    // Narrowed only after the range check; a day outside 0 to 511 gives the script no values, just
    // like a free day.
    const int32_t d = day.value < 0 || day.value > 511 ? -1 : int32_t(day.value);
    if (d < 0 || !t.getEventOnDay(d, &warmUp, &competition, &round))
        return {0};
    if (warmUp >= 0)
        return {paLuaDetail::MarshalOf<paLuaView<CWarmUpEvent>>::type::push(L, {&t.warmUpEvents.items[warmUp]})};
    const int pushed = paLuaDetail::MarshalOf<paLuaView<CCompetitionEvent>>::type::push(
        L, {&t.competitionEvents.items[competition]});
    lua_pushinteger(L, round + 1);
    // A competition hands the script its round as an extra value after the event, so the count is
    // one higher.
    return {pushed + 1};
}

void luaTemplateCalendar(const CTourTemplate& t, lua_State* L, CFontRenderer* fonts, paTextureManager* textures,
                    CClubManager& clubs, CEventCalendarWidget& calendar, paLuaInteger firstDay, paLuaInteger endDay,
                    paLuaInteger firstCell, paLuaInteger)
{
    // A cell outside the widget is an error, while the days are merely clamped before narrowing.
    // No outcomes are passed, so scripts get every event as unplayed. The last argument is
    // ignored.
    if (firstCell.value < 0 || firstCell.value >= CEventCalendarWidget::kCells)
        luaL_error(L, "CTourTemplate.addEventsToCalendar: the first cell %d is not 0 to %d", int(firstCell.value),
                   int(CEventCalendarWidget::kCells - 1));
    t.addEventsToCalendar(fonts, textures, clubs, calendar, int32_t(std::clamp<lua_Integer>(firstDay.value, -1, 512)),
                          int32_t(std::clamp<lua_Integer>(endDay.value, -1, 512)), int32_t(firstCell.value));
}

} // namespace

void luaRegisterCTourTemplate(paLuaTableScope& scope)
{
    // The tour events are registered first, since the methods below take and return them.
    luaRunClassRegistration(scope, g_CTourEventsRegistration);
    using T = CTourTemplate;
    // The quoted names are what scripts call, so renaming one breaks them. The two canCreate
    // properties have no setter because they are computed from the list counts.
    luaBeginClass<CTourTemplate>(scope, "CTourTemplate")
        .ownedConstructor<>()
        .fixedText<&T::name>("name")
        .property("startYear", &luaByte<&T::startYear>, &luaSetByte<&T::startYear>)
        .property("startMonth", &luaByte<&T::startMonth>, &luaSetByte<&T::startMonth>)
        .property("where", &luaByte<&T::where>, &luaSetByte<&T::where>)
        .property("hostId", &luaByte<&T::hostId>, &luaSetByte<&T::hostId>)
        .property("touringId", &luaByte<&T::touringId>, &luaSetByte<&T::touringId>)
        .method("tryToAddCompetitionOnStartDay", &luaAddCompetition)
        .method("getCompetitionEventCount", &T::getCompetitionEventCount)
        .method("getCompetitionEventByIndex", &luaCompetitionAt)
        .method("deleteCompetitionEvent", &luaDeleteCompetition)
        .property("canCreateCompetitionEventCount", &luaCanCreateCompetitions)
        .method("tryToMoveCompetitionEventBy", &luaMoveCompetition)
        .method("tryToAddWarmUpEvent", &luaAddWarmUp)
        .method("deleteWarmUpEvent", &luaDeleteWarmUp)
        .method("getWarmUpEventCount", &T::getWarmUpEventCount)
        .method("getWarmUpEventByIndex", &luaWarmUpAt)
        .property("canCreateWarmUpEventCount", &luaCanCreateWarmUps)
        .method("tryToMoveWarmUpEventBy", &luaMoveWarmUp)
        .method("getEventOnDay", &luaEventOnDay)
        .method("addEventsToCalendar", &luaTemplateCalendar)
        .number("MAX_WARM_UP_EVENTS", T::MAX_WARM_UP_EVENTS)
        .number("MAX_COMPETITION_EVENTS", T::MAX_COMPETITION_EVENTS)
        .number("MAX_COMPETITION_ROUNDS", T::MAX_COMPETITION_ROUNDS)
        .number("NO_MORE_EVENTS", T::NO_MORE_EVENTS)
        .number("INVALID_GROUND_INDEX", INVALID_GROUND_INDEX);
}
