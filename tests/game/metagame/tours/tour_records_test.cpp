// The tour records' keyed forms: events, templates and the manager written
// and read back, the names and defaults older or other records bring, and
// the template table squeezed into its compressed copy and restored.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/metagame/tours/CTourTemplateManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/game/metagame/tours/tour_fixture.h"
#include "tests/support/env.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <random>

namespace {

using tourtest::roundDays;
using tourtest::series;
using tourtest::warmUp;
using tvtest::loadKeyedRecord;
using tvtest::saveKeyedRecord;

// Writes tour events, templates and the template manager into keyed records, reads them back, and
// checks what becomes of missing, surplus and older fields. sampleTemplate supplies a template
// with one warm-up and one competition, and saveKeyedRecord and loadKeyedRecord take it through
// plain bytes. Where a test needs a particular record, HandRecord or a hand-filled buffer lays it
// out field by field. The manager tests also switch between its two states: a live table, or a
// compressed copy made by reduceMemoryFootprint that increaseMemoryFootprint turns back into a
// table.
CTourTemplate sampleTemplate()
{
    CTourTemplate t;
    t.setName("Summer visit");
    t.startYear = 2014;
    t.startMonth = 6;
    t.where = 3;
    t.hostId = 1;
    t.touringId = 2;
    CWarmUpEvent w = warmUp(0, 2, 7);
    w.groundIndex = 4;
    w.matchType.setName("Two days");
    EXPECT_TRUE(t.tryToAddWarmUpEvent(w));
    // Three clubs take part: host 1, touring club 2 and the additional opponent 9.
    CCompetitionEvent e = series(3, 5, 3);
    e.additionalOpponentId = 9;
    strcpy(e.competitionTemplate.name, "Trophy");
    EXPECT_TRUE(t.tryToAddCompetitionOnStartDay(e, 3, 60));
    // Set on the event the template holds, since that is the one to be saved. The arguments are
    // the ground and then the 0-based round, so ground 6 belongs to the second round.
    t.getCompetitionEventByIndex(0)->setGroundIndex(6, 1);
    return t;
}

TEST(TourEvents, TemplateRoundTrip)
{
    const CTourTemplate written = sampleTemplate();
    CTourTemplate read;
    ASSERT_TRUE(loadKeyedRecord(saveKeyedRecord(written), &read));
    EXPECT_STREQ(read.name, "Summer visit");
    EXPECT_EQ(read.startYear, 2014);
    EXPECT_EQ(read.startMonth, 6);
    EXPECT_EQ(read.where, 3);
    EXPECT_EQ(read.hostId, 1);
    EXPECT_EQ(read.touringId, 2);
    ASSERT_EQ(read.getWarmUpEventCount(), 1);
    const CWarmUpEvent& w = *read.getWarmUpEventByIndex(0);
    EXPECT_EQ(w.opponentId, 7);
    EXPECT_EQ(w.groundIndex, 4);
    EXPECT_EQ(w.getMatchDuration(), 2);
    EXPECT_STREQ(w.matchType.name, "Two days");
    ASSERT_EQ(read.getCompetitionEventCount(), 1);
    const CCompetitionEvent& e = *read.getCompetitionEventByIndex(0);
    // Placed from day 3 with five days a match: 3, 8 and 13.
    EXPECT_EQ(roundDays(e), (std::vector<int>{3, 8, 13}));
    // Grounds are kept by round: the first was never given one and reads 255, the second reads 6.
    EXPECT_EQ(e.getGroundIndex(0), 255);
    EXPECT_EQ(e.getGroundIndex(1), 6);
    EXPECT_EQ(e.additionalOpponentId, 9);
    EXPECT_STREQ(e.competitionTemplate.name, "Trophy");
    EXPECT_EQ(e.getMatchDuration(), 5);
}

TEST(TourEvents, WarmUpMatchTypeNamesCarryTheQuotedPrefix)
{
    paKeyedBlob outer;
    // Looks at the declared layout alone, before any record is written.
    CWarmUpEvent::addKeyedLayout(&outer);
    ASSERT_NE(outer.findField("matchType"), nullptr);
    const std::vector<uint8_t> bytes = saveKeyedRecord(warmUp(0, 3));
    CDataBuffer buffer(int32_t(bytes.size()));
    buffer.writeAt(0, bytes.data(), int32_t(bytes.size()));
    paKeyedBlob stored;
    // readHeader returns the header's length, which is where the fields' data begins, or kError.
    const int32_t header = stored.readHeader(&buffer, 0);
    ASSERT_NE(header, paKeyedBlob::kError);
    paKeyedBlob inner;
    // The match type is a keyed record inside the warm-up's record, with a header of its own at
    // the field's offset.
    ASSERT_NE(inner.readHeader(&buffer, header + int32_t(stored.findField("matchType")->offset)), paKeyedBlob::kError);
    // The quotation marks are part of the stored name. A lookup of plain daysPerMatch finds
    // nothing, so a reader has to ask with the prefix.
    EXPECT_NE(inner.findField("\"mt\"daysPerMatch"), nullptr);
    EXPECT_EQ(inner.findField("daysPerMatch"), nullptr);
}

// A record of chosen fields: declared, written by the caller, read back.
struct HandRecord {
    paKeyedBlob blob;
    CDataBuffer buffer{1 << 20};
    // Start of the fields' data; it has its real value only after done().
    int32_t base = 0;
    // Fields have to be declared before done(), which writes the header from the ones known by
    // then.
    void field(const char* name, uint32_t size) { blob.addField(name, size); }
    void done() { base = blob.writeHeader(&buffer, 0); }
};

TEST(TourEvents, DefaultsAndCutsOnReading)
{
    // Seven warm-ups stored: the first five are read.
    HandRecord r;
    // Counts are stored as two bytes, high byte first.
    r.field("warmUpEventsCount", 2);
    // Room for all seven events, so the cut to five comes from the reader and not from a short
    // field.
    r.field("warmUpEvents", uint32_t(nestedArraySize(&CWarmUpEvent::addKeyedLayout, 7)));
    r.done();
    writeSchemaFieldBe16(r.blob, &r.buffer, r.base, "warmUpEventsCount", 7);
    writeArray(r.blob, &r.buffer, r.base, "warmUpEvents", 7, &CWarmUpEvent::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   // Event i starts on day 3i against club 20 + i, so the opponents run from 20 to
                   // 26 and the fifth is 24.
                   warmUp(i * 3, 1, uint8_t(20 + i)).writeKeyed(inner, &r.buffer, at);
               });
    CTourTemplate t;
    // Named before the read, to show that a record without a name leaves this one alone.
    t.setName("Kept");
    ASSERT_TRUE(t.readKeyed(r.blob, &r.buffer, r.base));
    ASSERT_EQ(t.getWarmUpEventCount(), 5);
    EXPECT_EQ(t.getWarmUpEventByIndex(4)->opponentId, 24);
    EXPECT_EQ(t.where, 1) << "a record without \"where\"";
    EXPECT_EQ(t.hostId, 255);
    EXPECT_STREQ(t.name, "Kept") << "a missing name leaves the name";

    // A competition event with three days and one ground: the grounds are
    // filled up with 255.
    HandRecord c;
    c.field("daysFromStartOfTourCount", 2);
    // One byte for each of the 12 rounds an event can have, however many are in use.
    c.field("daysFromStartOfTour", 12);
    c.field("groundIndexCount", 2);
    c.field("groundIndex", 12);
    c.done();
    // The bytes not listed are zero, and 0 is a possible day or ground as well, so the stored
    // counts alone tell which entries are real.
    const uint8_t days[12] = {4, 9, 14};
    const uint8_t grounds[12] = {2};
    writeSchemaFieldBe16(c.blob, &c.buffer, c.base, "daysFromStartOfTourCount", 3);
    c.blob.writeField(&c.buffer, c.base, "daysFromStartOfTour", days, 12);
    writeSchemaFieldBe16(c.blob, &c.buffer, c.base, "groundIndexCount", 1);
    c.blob.writeField(&c.buffer, c.base, "groundIndex", grounds, 12);
    CCompetitionEvent e;
    ASSERT_TRUE(e.readKeyed(c.blob, &c.buffer, c.base));
    EXPECT_EQ(roundDays(e), (std::vector<int>{4, 9, 14}));
    // The single stored ground is extended to the three rounds: 2, 255, 255.
    EXPECT_EQ(e.groundIndex.count, 3);
    EXPECT_EQ(e.getGroundIndex(0), 2);
    EXPECT_EQ(e.getGroundIndex(2), 255);
    EXPECT_EQ(e.additionalOpponentId, 255);
}

TEST(TourEvents, OlderStartDatesReadInLocalTime)
{
    tvtest::ScopedEnv zone("TZ", "UTC");
    tzset();
    const int64_t lateMarch2013 = 1364688000; // 2013-03-31 00:00 UTC
    struct Case {
        const char* what;
        // The two older names differ in byte order: startDate has its low byte first, startDateRaw
        // its high byte first.
        bool littleEndian;
    };
    for (const Case c : {Case{"startDate", true}, Case{"startDateRaw", false}}) {
        HandRecord r;
        r.field("startYear", 2);
        r.field("startMonth", 1);
        r.field(c.what, 8);
        r.done();
        // This year contradicts the date on purpose. The expected 2013 shows that an older date
        // field, when present, wins over startYear.
        writeSchemaFieldBe16(r.blob, &r.buffer, r.base, "startYear", 1999);
        uint8_t bytes[8];
        // Byte i holds bits 8i to 8i + 7 of the seconds and goes to index i or, for the other
        // order, to 7 - i.
        for (int i = 0; i < 8; ++i)
            bytes[c.littleEndian ? i : 7 - i] = uint8_t(uint64_t(lateMarch2013) >> (8 * i));
        r.blob.writeField(&r.buffer, r.base, c.what, bytes, 8);
        CTourTemplate t;
        ASSERT_TRUE(t.readKeyed(r.blob, &r.buffer, r.base)) << c.what;
        EXPECT_EQ(t.startYear, 2013) << c.what;
        // Months count from 1, so March is 3.
        EXPECT_EQ(t.startMonth, 3) << c.what;
    }
    tzset();
}

// ---------------------------------------------------------------- manager

TEST(TourTemplateManager, RecordRoundTripAndClubSets)
{
    // The argument true gives the manager its table at once; without it addNew returns null.
    CTourTemplateManager written(true);
    *written.addNew() = sampleTemplate();
    CTourTemplate* other = written.addNew();
    other->hostId = 40;
    other->touringId = 41;
    const std::vector<uint8_t> bytes = saveKeyedRecord(written);
    CTourTemplateManager read(true);
    read.addNew()->hostId = 99; // cleared by the read
    ASSERT_TRUE(loadKeyedRecord(bytes, &read));
    ASSERT_EQ(read.getCount(), 2);
    EXPECT_STREQ(read.get(0)->name, "Summer visit");
    EXPECT_EQ(read.get(1)->touringId, 41);
    // The table holds 128 templates and two are in use.
    EXPECT_EQ(read.getCanCreateCount(), 126);

    // One flag for each possible club id, as ids are single bytes.
    bool with2[256] = {};
    read.getClubIdsPartOfAnyToursWith(2, with2);
    // Club 2 itself, its host 1, the warm-up opponent 7 and the additional opponent 9 come from
    // the first template. Clubs 40 and 41 belong to a tour without club 2 and stay out.
    EXPECT_TRUE(with2[2] && with2[1] && with2[7] && with2[9]);
    EXPECT_FALSE(with2[255]) << "no warm-up without an opponent";
    EXPECT_FALSE(with2[40]);
    bool none[256] = {};
    read.getClubIdsPartOfAnyToursWith(77, none);
    EXPECT_EQ(std::count(none, none + 256, true), 0);
    EXPECT_TRUE(read.getIsClubPartOfAnyTours(41));
    EXPECT_FALSE(read.getIsClubPartOfAnyTours(77));
}

TEST(TourTemplateManager, LegacyListAppends)
{
    paKeyedBlob layout;
    CTourTemplate::addKeyedLayout(&layout);
    CDataBuffer buffer(1 << 16);
    // The list starts at 100, not at the buffer's start, so the reader has to add the given offset
    // to each position.
    const int32_t at = 100;
    const int32_t header = layout.writeHeader(&buffer, at);
    // The list is one header, one count byte, and then the templates' data without headers of
    // their own.
    buffer.data[at + header] = 2;
    const int32_t stride = int32_t(layout.getDataSize());
    CTourTemplate a = sampleTemplate(), b;
    b.setName("Second");
    // The templates lie stride bytes apart, the first right after the count byte.
    a.writeKeyed(layout, &buffer, at + header + 1);
    b.writeKeyed(layout, &buffer, at + header + 1 + stride);
    // Exactly the header, the count and two templates, with no byte to spare.
    const uint32_t size = uint32_t(header + 1 + 2 * stride);

    CTourTemplateManager m(true);
    m.addNew()->setName("Held before");
    // Reading appends, unlike the keyed read, which clears the manager first.
    ASSERT_TRUE(m.readLegacyList(&buffer, at, size));
    ASSERT_EQ(m.getCount(), 3);
    EXPECT_STREQ(m.get(0)->name, "Held before");
    EXPECT_STREQ(m.get(1)->name, "Summer visit");
    EXPECT_STREQ(m.get(2)->name, "Second");

    // A count running past the field reads nothing.
    buffer.data[at + header] = 3;
    // Three templates need one stride more than the size allows. The list is refused before
    // anything is added, so the count stays at 3.
    EXPECT_FALSE(m.readLegacyList(&buffer, at, size));
    EXPECT_EQ(m.getCount(), 3);
}

TEST(TourTemplateManager, FootprintRoundTrip)
{
    CTourTemplateManager m(true);
    for (int i = 0; i < 40; ++i) {
        CTourTemplate* t = m.addNew();
        *t = sampleTemplate();
        // A host id of its own for each template, so the order can be checked after the restore.
        t->hostId = uint8_t(i);
    }
    ASSERT_TRUE(m.reduceMemoryFootprint());
    EXPECT_FALSE(m.hasTable());
    // While compressed, the manager still knows how many templates it holds, but get returns null
    // because there is no table to point into.
    EXPECT_EQ(m.getSavedCount(), 40);
    EXPECT_EQ(m.get(0), nullptr);
    // With true the compressed copy is unpacked into the new table.
    ASSERT_TRUE(m.increaseMemoryFootprint(true));
    ASSERT_EQ(m.getCount(), 40);
    EXPECT_EQ(m.get(39)->hostId, 39);
    // The events nested in a template come back too, not just its plain members.
    EXPECT_EQ(roundDays(*m.get(5)->getCompetitionEventByIndex(0)), (std::vector<int>{3, 8, 13}));

    ASSERT_TRUE(m.reduceMemoryFootprint());
    ASSERT_TRUE(m.increaseMemoryFootprint(false));
    EXPECT_EQ(m.getCount(), 0) << "without restore the table starts empty";
}

TEST(TourTemplateManager, ATableThatDoesNotFitIsKept)
{
    CTourTemplateManager m(true);
    // A fixed seed gives the same bytes on every run, so the outcome does not vary.
    std::mt19937 random(7);
    // Fills the table until addNew returns null, which happens after 128 templates. Random bytes
    // hardly compress, so the copy cannot shrink enough.
    while (CTourTemplate* t = m.addNew()) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(t);
        for (size_t i = 0; i < sizeof(CTourTemplate); ++i)
            bytes[i] = uint8_t(random());
    }
    // A failed reduction reports false and leaves the table in place with its templates, so the
    // caller may go on using the manager.
    EXPECT_FALSE(m.reduceMemoryFootprint());
    EXPECT_TRUE(m.hasTable());
    EXPECT_EQ(m.getCount(), 128);
}

TEST(TourTemplateManager, WithoutATableNothingIsReachable)
{
    CTourTemplateManager m;
    EXPECT_FALSE(m.hasTable());
    EXPECT_EQ(m.addNew(), nullptr);
    EXPECT_EQ(m.getCanCreateCount(), 0);
    // There is no table to compress, so this is a refusal and not an empty success.
    EXPECT_FALSE(m.reduceMemoryFootprint());
    // Works without a compressed copy as well: it makes a new, empty table, and addNew succeeds
    // from then on.
    ASSERT_TRUE(m.increaseMemoryFootprint(false));
    EXPECT_NE(m.addNew(), nullptr);
}

} // namespace

namespace {

TEST(TourTemplateManager, ReducedTablesStillSaveAndClear)
{
    CTourTemplateManager m(true);
    *m.addNew() = sampleTemplate();
    ASSERT_TRUE(m.reduceMemoryFootprint());
    CTourTemplateManager read(true);
    // The manager being saved has no table at this point, so the templates written come from its
    // compressed copy.
    ASSERT_TRUE(loadKeyedRecord(saveKeyedRecord(m), &read)) << "a profile saved during a match";
    ASSERT_EQ(read.getCount(), 1);
    EXPECT_STREQ(read.get(0)->name, "Summer visit");

    // Clearing has to drop the compressed copy as well; otherwise the restore on the next line
    // would bring the template back.
    m.clear();
    ASSERT_TRUE(m.increaseMemoryFootprint(true));
    EXPECT_EQ(m.getCount(), 0) << "a cleared profile brings no templates back";
}

} // namespace

namespace {

TEST(TourTemplateManager, DefaultDataRoundTrip)
{
    blobtest::MemoryFileSystem files;
    // saveDefaults writes its file into this in-memory file system, so writing is switched on
    // first.
    files.writable = true;
    CTourTemplateManager saved(true);
    *saved.addNew() = sampleTemplate();
    saved.addNew()->setName("Second");
    ASSERT_TRUE(saved.saveDefaults(&files));
    // Saving and loading use different paths. This copy stands in for the step between them;
    // without it loadDefaults would not find the saved file.
    files.files["defaultdata/tourtemplates"] = files.files.at("intermediate/common/defaultdata/tourtemplates");
    CTourTemplateManager loaded(true);
    // Must be gone after the load: two templates are expected, not three, so the defaults replace
    // the table's content.
    loaded.addNew()->setName("Replaced");
    loaded.loadDefaults(&files);
    ASSERT_EQ(loaded.getCount(), 2);
    EXPECT_STREQ(loaded.get(0)->name, "Summer visit");
    EXPECT_STREQ(loaded.get(1)->name, "Second");
}

} // namespace
