// Idles over two or three players with a small service: the service's ids
// and tables, the selection's timing and draw, the requests' wire and
// effect, the emotion processes. Choices are replicated state, so the
// two-machine case checks that equal contexts give equal choices whatever
// order the services were filled in.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/characters/CActorModel.h"
#include "game/movement/idles/CEmotionProcesses.h"
#include "game/movement/idles/CIdleContextRequests.h"
#include "game/movement/idles/CIdleSelectionProcess.h"
#include "game/movement/idles/CIdleService.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/movement/idle_pools.h"
#include "tests/support/actor_models.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/value_coder_double.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using idletest::idleSec;
using idletest::IdlePool;

// Values and strings in order; a read replays what a write stored.
class Tape final : public tvtest::ValueCoderDouble {
public:
    explicit Tape(int32_t mode) : ValueCoderDouble(mode) {}
    void codeValue(uint64_t* value, uint64_t n) override
    {
        // Writing stores the value unchecked, with its range beside it, so a test can put an
        // illegal value on the tape and see the reading side refuse it.
        if (mode() == kModeWrite) {
            values.push_back(*value);
            ranges.push_back(n);
            return;
        }
        // A read fails past the end of the tape or when the stored value does not fit the reader's
        // range: with n 128, 127 passes and 128 fails. A range of 0 means no bound. On failure the
        // caller's value is left as it was and the position does not move.
        if (next >= values.size() || (n != 0 && values[next] >= n)) {
            failed = true;
            return;
        }
        *value = values[next++];
    }
    // Strings have their own list and position, so a test can swap a name without disturbing the
    // numbers. Length is not checked here; refusing a long name is up to the code that reads the
    // request. A null text is stored as an empty one.
    void codeString(paString* text, const paString*) override
    {
        if (mode() == kModeWrite)
            strings.push_back(text->isNull() ? std::string() : std::string(text->c_str()));
        else if (nextString < strings.size())
            *text = paString::fromCString(strings[nextString++].c_str());
        else
            failed = true;
    }
    int32_t size() const override { return int32_t(values.size()); }

    std::vector<uint64_t> values, ranges;
    std::deque<std::string> strings;
    size_t next = 0, nextString = 0;
};

template <class R>
bool writeRequest(R& request, Tape& tape)
{
    // Both results count: a request may get through its fields while the serialiser has noted a
    // failure on the way.
    paSerialiser s(&tape, nullptr, tape.mode());
    return request.serialiseFields(s) && s.isOk();
}
template <class R>
bool readRequest(R& request, Tape& written)
{
    // A tape's mode is fixed when it is made, so reading needs a second one. It starts at the
    // beginning with copies of the contents, which lets a test read one written tape several
    // times, altering it in between.
    Tape tape(paStreamCoder::kModeRead);
    tape.values = written.values;
    tape.strings = written.strings;
    paSerialiser s(&tape, nullptr, tape.mode());
    return request.serialiseFields(s) && s.isOk();
}

// Loops left at 0 sets no limit for the idle itself; TheDraw expects 1 to 3 loops from such specs,
// the 3 being the config's maxLoopCount.
CIdleService::AnimSpec anim(const char* name, float frequency, int32_t loops = 0, const char* duration = nullptr)
{
    return CIdleService::AnimSpec{name, frequency, loops, duration};
}

// ---------------------------------------------------------------- the service

class IdleServiceScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { luaRegisterCIdleService(scope); }
    // Looked up by name on each call, so the script must have assigned the service to a global; a
    // Lua local would not be found.
    CIdleService& service(const char* name = "service") { return *tvtest::globalObject<CIdleService>(L, name); }
};

// Adding "stand" a second time replaces the group but not the ids already given. The first call
// numbers look 0 and yawn 1; the second finds look known and gives stretch the next number, 2.
TEST_F(IdleServiceScript, GroupsAndIds)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local F = native.CIdleFlavourFlags
        service = native.CIdleService()
        service:addGroup("stand", {flavourGroupName = "hat", flavourFlags = {[F.Headgear] = true},
                                   anims = {look = {frequency = 1}, yawn = {frequency = 2, maxLoopCount = 3,
                                            durationAnimation = "yawn_long"}}})
        service:addGroup("stand", {flavourFlags = {}, anims = {stretch = {frequency = 1}, look = {frequency = 4}}})
    )lua"), "");
    const CIdleService::Group* stand = service().findGroup("stand");
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->flavourCount, 0) << "replaced: no flavour names";
    EXPECT_TRUE(stand->hasFlavourFlags) << "an empty table gives flags 0 with has-flags";
    EXPECT_EQ(stand->flavourFlags, 0);
    ASSERT_EQ(stand->entries.size(), 2u);
    // Ids in name order: look 0, yawn 1 (first group), stretch 2; look keeps its id.
    EXPECT_EQ(stand->entries[0].idleId, 0);
    EXPECT_EQ(stand->entries[0].frequency, 4.0f);
    EXPECT_EQ(stand->entries[1].idleId, 2);
    // The replaced group no longer lists yawn, yet its id still answers with its name and its
    // duration animation.
    EXPECT_STREQ(service().getIdleAnimName(1), "yawn");
    EXPECT_STREQ(service().getDurationAnimName(1), "yawn_long");
    // An idle added without a durationAnimation is timed by its own animation.
    EXPECT_STREQ(service().getDurationAnimName(0), "look");
    // Ids 0 to 2 are in use here. An unknown id gives an empty name, not a null pointer.
    EXPECT_STREQ(service().getIdleAnimName(7), "");
}

// Lua walks a table in an order that can depend on how it was filled, so numbering idles as they
// are met could differ between machines. The same 45 names are inserted forwards and backwards and
// must get the same ids.
TEST_F(IdleServiceScript, IdsDoNotDependOnInsertionOrder)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local a, b = {}, {}
        for i = 1, 45 do a["idle" .. i] = {frequency = i} end
        for i = 45, 1, -1 do b["idle" .. i] = {frequency = i} end
        first, second = native.CIdleService(), native.CIdleService()
        first:addGroup("g", {anims = a})
        second:addGroup("g", {anims = b})
        name300 = first:getIdleAnimName(300)
        name44 = first:getIdleAnimName(44)
    )lua"), "");
    for (int32_t id = 0; id < 45; ++id)
        EXPECT_STREQ(service("first").getIdleAnimName(id), service("second").getIdleAnimName(id)) << id;
    // An idle id is cut to its low 8 bits on lookup: 300 - 256 = 44, the last of the 45 ids, so
    // both calls give the same name.
    EXPECT_EQ(tvtest::evalLua(L, "name300 == name44 and name44 ~= ''"), "true");
}

// The cases run against one service, so each also relies on the refusals before it having left
// nothing behind.
TEST_F(IdleServiceScript, BrokenLimitsAreLuaErrors)
{
    ASSERT_EQ(tvtest::runLua(L, "service = native.CIdleService()"), "");
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"service:addGroup('g', {})", "Missing anims table in idle group g"},
        {"service:addGroup('g', {anims = {a = {}}})", "Missing frequency value for idle anim a in group g"},
        // Malformed entries, whatever their place in the table.
        {"service:addGroup('g', {anims = {a = {frequency = 1}, b = 2}})", "anims maps animation names to tables"},
        {"service:addGroup('g', {anims = {{frequency = 1}}})", "anims maps animation names to tables"},
        {"service:addGroup('g', {anims = {[true] = {frequency = 1}}})", "anims maps animation names to tables"},
        // The first bad name in sorted order is the one named.
        {"service:addGroup('g', {anims = {z = {}, b = {}, m = {}}})", "idle anim b in group g"},
        {"service:addGroup('g', {flavourGroups = {'a', 'b', 'c', 'd'}, anims = {}})", "more than 3 flavour groups"},
        {"service:addGroup(string.rep('x', 48), {anims = {}})", "longer than 47 bytes"},
        {"local t = {} for i = 1, 256 do t['a' .. i] = {frequency = 1} end service:addGroup('g', {anims = t})",
         "at most 255 idle animations"},
    };
    // A script that runs through gives an empty text, in which no message is found, so a broken
    // limit that is accepted fails here as well.
    for (const auto& c : cases)
        EXPECT_NE(tvtest::runLua(L, c.code).find(c.error), std::string::npos) << c.code;
    EXPECT_EQ(service().idleCount(), 0) << "a refused group changes nothing";
    // 255 idles take ids 0 to 254 and leave 255 free to mean no idle. This fits only into an empty
    // service, so it also shows that the refused group of 256 used up no ids.
    EXPECT_EQ(tvtest::runLua(L, "local t = {} for i = 1, 255 do t['a' .. i] = {frequency = 1} end "
                                "service:addGroup('g', {anims = t})"),
              "");
}

// ---------------------------------------------------------------- the selection

using idletest::SelectionWorld;

// With now at 10 s and a lead of 1 s, an end at 10.5 is inside the lead and brings a follow-on,
// while 12 is too far off. An idle that ended at 9.9 brings none in this update.
TEST(IdleSelection, LeadTimeDecidesAFollowOn)
{
    const struct {
        const char* name;
        double endIn; // seconds from now
        bool selected;
    } cases[] = {{"0.5 s left of a 1 s lead", 0.5, true}, {"2 s left", 2.0, false}, {"ended", -0.1, false}};
    for (const auto& c : cases) {
        SelectionWorld w;
        w.withCache = false;
        // The vector is a temporary that ends with this statement, so the service has to take in
        // the specs during the call.
        w.service.addGroup("stand", nullptr, 0, false, 0, std::vector{anim("look", 1)}.data(), 1);
        w.idle(0, "stand");
        CLocalIdleContext& local = w.locals.add(0, w.manager);
        local.idleGroupName.set("stand");
        local.isAnimationActive = 1;
        local.endTime = Time::add(idleSec(10), idleSec(c.endIn));
        // Copied before the update, because local refers to the pool's record, which a selection
        // writes over.
        const CGuid before = local.guid;
        w.update(idleSec(10));
        EXPECT_EQ(w.locals.at(0)->guid != before, c.selected) << c.name;
        if (c.selected) {
            // The old idle ends at 10.5 and the wane time is 0.25, so the new one starts at 10.25
            // and the two overlap.
            EXPECT_EQ(w.locals.at(0)->startTime.microseconds, idleSec(10.25).microseconds)
                << "a follow-on starts the wane time before the end";
            // Player 0 is in the authority set and there is no cache, so the request is made in
            // the same update as the choice.
            EXPECT_EQ(w.requests.count(), 1);
        }
    }
}

// The running idle lasts until 50 s, far outside the 1 s lead, so only the change from "field" to
// "bat" can cause a selection. It starts at the current 10 s, not the wane time before the old
// end, which would be 49.75.
TEST(IdleSelection, AChangedGroupSelectsAtOnceStartingNow)
{
    SelectionWorld w;
    w.withCache = false;
    w.service.addGroup("bat", nullptr, 0, false, 0, std::vector{anim("tap", 1)}.data(), 1);
    w.idle(1, "bat");
    CLocalIdleContext& local = w.locals.add(1, w.manager);
    local.idleGroupName.set("field");
    local.isAnimationActive = 1;
    local.endTime = idleSec(50);
    w.update(idleSec(10));
    EXPECT_EQ(w.locals.at(1)->startTime.microseconds, idleSec(10).microseconds);
    EXPECT_STREQ(w.locals.at(1)->idleGroupName.text, "bat");
}

TEST(IdleSelection, TheDraw)
{
    // Each case has a single possible result whatever the random number, so it can be checked for
    // several seeds. For frequency 0 the odds are 0.0001 to 1000, one in ten million, and none of
    // the three seeds hits it.
    const struct {
        const char* name;
        std::vector<CIdleService::AnimSpec> anims;
        float baseWeight, minimumScore;
        const char* expected; // "" any
    } cases[] = {
        {"one candidate", {anim("a", 1)}, 1, 0, "a"},
        {"frequency 0 counts as 0.0001", {anim("a", 0), anim("b", 1000)}, 1, 0, "b"},
        {"every cost 0 gives the last", {anim("a", 1), anim("b", 1), anim("c", 1)}, 0, 0, "c"},
        {"a minimum score of 1 gives the last", {anim("a", 5), anim("b", 1)}, 1, 1.0f, "b"},
    };
    for (const auto& c : cases) {
        for (int32_t seed : {1, 77, 123456}) {
            SelectionWorld w(1);
            w.config.baseWeight = c.baseWeight;
            w.config.minimumScore = c.minimumScore;
            w.service.addGroup("g", nullptr, 0, false, 0, c.anims.data(), int32_t(c.anims.size()));
            w.idle(0, "g");
            CIdleSelectionProcess::DrawResult r;
            // draw is called directly, so lead time, cache and requests play no part in the
            // result.
            ASSERT_TRUE(w.process.draw(w.inputs(), *w.service.findGroup("g"), true, 0, nullptr, seed, w.ids, &r));
            EXPECT_STREQ(w.service.getIdleAnimName(r.idleId), c.expected) << c.name << " seed " << seed;
            EXPECT_GE(r.loopCount, 1);
            EXPECT_LE(r.loopCount, 3);
        }
    }
}

// With a cache the choice takes two updates. At 10 s the end at 10.5 is inside the 1 s lead, so a
// follow-on is drawn, but it is only stored. The update at 10.1 moves it into the local context
// and requests it.
TEST(IdleSelection, ADeferredChoiceTakesEffectAtTheNextUpdate)
{
    SelectionWorld w;
    w.service.addGroup("stand", nullptr, 0, false, 0, std::vector{anim("look", 1)}.data(), 1);
    w.idle(0, "stand");
    CLocalIdleContext& local = w.locals.add(0, w.manager);
    local.idleGroupName.set("stand");
    local.isAnimationActive = 1;
    local.endTime = idleSec(10.5);
    const CGuid before = local.guid;
    w.update(idleSec(10));
    EXPECT_EQ(w.locals.at(0)->guid, before) << "deferred into the cache";
    EXPECT_EQ(w.requests.count(), 0);
    EXPECT_EQ(w.cache.count(), 1);
    w.update(idleSec(10.1));
    EXPECT_NE(w.locals.at(0)->guid, before);
    EXPECT_EQ(w.requests.count(), 1) << "requested by the next update";
    // At 10.1 the idle is still inside the lead, but just 0.1 s has passed since the choice, less
    // than the hold time of 0.5, so no second follow-on is drawn to fill the cache again.
    EXPECT_EQ(w.cache.count(), 0) << "within the hold time: not selected again, and the entry goes";
}

// "stand" names "hat" as a flavour group, and "hat" asks for headgear. A player who wears some
// gets the idles of both groups as candidates, the flavour ones last; anyone else is left with
// those of "stand".
TEST(IdleSelection, FlavoursFollowTheAppearance)
{
    for (bool headgear : {false, true}) {
        SelectionWorld w(1);
        w.withModels = true;
        w.config.minimumScore = 1.0f; // the last candidate: a flavour one when offered
        // The group's flag is a bit in the flavour numbering, while the actor is given a
        // CActorModel bit. The case passes only if the selection translates between the two.
        const uint16_t headgearFlag = uint16_t(1u << kIdleFlavour_Headgear);
        w.service.addGroup("hat", nullptr, 0, true, headgearFlag, std::vector{anim("tip_hat", 1)}.data(), 1);
        const char* flavours[] = {"hat"};
        w.service.addGroup("stand", flavours, 1, false, 0, std::vector{anim("look", 1)}.data(), 1);
        tvtest::ScopedActor actor;
        // The player without headgear gets sunglasses instead of nothing, so the case also shows
        // that an accessory of another kind does not unlock the hat idles.
        tvtest::giveStubVisual(actor.record, "", headgear ? CActorModel::kHeadgearBit : CActorModel::kSunglassesBit);
        *w.models.at(0) = actor.record;
        w.idle(0, "stand");
        w.update(idleSec(1));
        ASSERT_NE(w.locals.at(0), nullptr);
        EXPECT_STREQ(w.service.getIdleAnimName(w.locals.at(0)->idleId), headgear ? "tip_hat" : "look");
        EXPECT_EQ(w.locals.at(0)->isFlavour, headgear ? 1 : 0);
    }
}

// The player is told to idle, but in a group the service does not have. He gets no local context
// at all, and nothing is sent for him.
TEST(IdleSelection, AMissingGroupSelectsNothing)
{
    SelectionWorld w(1);
    w.idle(0, "nowhere");
    w.update(idleSec(1));
    EXPECT_EQ(w.locals.at(0), nullptr);
    EXPECT_EQ(w.requests.count(), 0);
}

// No player gets a selection record, which counts as not idling, although players 0 and 2 have an
// idle running. For player 0 this machine decides: it stops the idle and asks for the cancel.
// Player 2 keeps his, as he is outside the authority set.
TEST(IdleSelection, StoppingIdlingCancelsForTheAuthority)
{
    SelectionWorld w;
    for (uint8_t id : {0, 2}) {
        CLocalIdleContext& local = w.locals.add(id, w.manager);
        local.isAnimationActive = 1;
        local.guid = CGuid(50 + id);
    }
    w.update(idleSec(1));
    ASSERT_EQ(w.cancels.count(), 1) << "player 2 is not in the authority set";
    EXPECT_EQ(w.cancels.at(0)->cancelledGuid, CGuid(50));
    EXPECT_EQ(w.locals.at(0)->isAnimationActive, 0);
    // The local context takes over the new guid that the cancel request carries, so both name the
    // same change.
    EXPECT_EQ(w.locals.at(0)->guid, w.cancels.at(0)->newGuid);
    EXPECT_EQ(w.locals.at(2)->isAnimationActive, 1);
}

// Two machines: equal replicated contexts and services filled in different
// orders choose alike; A's requests applied to B's game state then carry
// the same idle to B's local context.
TEST(IdleSelection, TwoMachinesChooseAlike)
{
    SelectionWorld a, b;
    std::vector<CIdleService::AnimSpec> anims = {anim("look", 1, 2), anim("yawn", 2, 4), anim("shrug", 3),
                                                 anim("scratch", 1, 5)};
    a.service.addGroup("stand", nullptr, 0, false, 0, anims.data(), 4);
    // The order is look, scratch, shrug, yawn. If ids or candidates followed the order of adding,
    // the same random number would pick different idles in the two worlds.
    std::vector<CIdleService::AnimSpec> sorted = {anims[0], anims[3], anims[2], anims[1]};
    b.service.addGroup("stand", nullptr, 0, false, 0, sorted.data(), 4);
    for (SelectionWorld* w : {&a, &b})
        for (uint8_t id : {0, 1, 2}) {
            w->idle(id, "stand");
            CLocalIdleContext& local = w->locals.add(id, w->manager);
            // The seeds are 1000, 8919 and 16838: different from player to player, but the same
            // for one player in both worlds, which is what makes the draws comparable.
            local.randomSeed = 1000 + id * 7919;
            local.idleId = 255;
            // Without a cache, the single update below both chooses and requests.
            w->withCache = false;
        }
    a.update(idleSec(5));
    b.update(idleSec(5));
    for (uint8_t id : {0, 1, 2}) {
        // Names are compared, not ids, since the name is what a player sees. Player 2 is included
        // although nobody here may request for him, because both worlds still predict his idle.
        EXPECT_STREQ(a.service.getIdleAnimName(a.locals.at(id)->idleId),
                     b.service.getIdleAnimName(b.locals.at(id)->idleId))
            << int(id);
        EXPECT_EQ(a.locals.at(id)->endTime.microseconds, b.locals.at(id)->endTime.microseconds);
        EXPECT_EQ(a.locals.at(id)->randomSeed, b.locals.at(id)->randomSeed);
    }

    // A's requests, through the wire, onto a replicated pool; B's local
    // contexts follow it.
    CRequestList list;
    CIdleRequestProcess::update(a.cancels.pool(), a.requests.pool(), list);
    // Players 0 and 1 are in the authority set, so there are two entries, and two make one batch.
    // The cast below depends on that; a single entry would have made a request of another type.
    ASSERT_EQ(list.count(), 1);
    auto* batch = static_cast<CIdleContextBatchRequest*>(list.at(0));
    Tape tape(paStreamCoder::kModeWrite);
    ASSERT_TRUE(writeRequest(*batch, tape));
    CIdleContextBatchRequest received;
    ASSERT_TRUE(readRequest(received, tape));
    IdlePool<CIdleContext> replicated;
    for (uint8_t id : {0, 1, 2})
        replicated.add(id, b.manager);
    // The request's own apply, on a pool without a game state around it.
    Random random(received.baseRandomSeed);
    // One generator, seeded from the batch, serves the entries in index order. Taking them in
    // another order could give the players different seeds.
    for (int32_t i = 0; i < received.count(); ++i)
        replicated.at(received.idAt(i))->apply(received.entryParams(i, random));
    CUpdateLocalIdleContextProcess::update(b.locals.pool(), replicated.pool(), b.ids, b.manager);
    // Player 2 is left out, as no request was made for him and his replicated context is still the
    // default one.
    for (uint8_t id : {0, 1}) {
        EXPECT_STREQ(b.service.getIdleAnimName(b.locals.at(id)->idleId),
                     a.service.getIdleAnimName(a.locals.at(id)->idleId))
            << int(id);
        // The local context now holds the choice that came over the wire, no longer the guess made
        // by B's own update.
        EXPECT_EQ(b.locals.at(id)->isPredicted, 0);
    }
}

// ---------------------------------------------------------------- requests

CIdleContextRequestParams idleParams(const char* group, double start, float duration, uint64_t guid)
{
    CIdleContextRequestParams p;
    p.idleGroupName.set(group);
    p.startTime = idleSec(start);
    // The duration is kept in steps of about a millisecond, so a time computed from it can be
    // slightly off; the checks on such an end allow 1000 microseconds.
    p.quantizedDuration = quantiseIdleDuration(duration);
    p.guid = CGuid(guid);
    // Any id would do, because these request tests do not look it up in a service.
    p.idleId = 3;
    return p;
}

// A batch holds 32 entries. One entry goes out as a single request and two already make a batch;
// 33 give a batch of 32 and a second one, which stays a batch even with its one entry.
TEST(IdleContextRequests, EntriesMakeOneRequestOrBatches)
{
    const struct {
        int32_t entries;
        std::vector<const char*> kinds;
    } cases[] = {
        {0, {}},
        {1, {"paIdleContextRequest"}},
        {2, {"paIdleContextBatchRequest"}},
        {33, {"paIdleContextBatchRequest", "paIdleContextBatchRequest"}},
    };
    for (const auto& c : cases) {
        CIdManager manager;
        IdlePool<CIdleContextRequestParams> pool;
        for (int32_t i = 0; i < c.entries; ++i)
            pool.add(manager.allocateId(i), manager, idleParams("g", 1, 2, uint64_t(100 + i)));
        CRequestList list;
        CIdleRequestProcess::update(nullptr, pool.pool(), list);
        ASSERT_EQ(list.count(), int32_t(c.kinds.size())) << c.entries;
        for (int32_t i = 0; i < list.count(); ++i)
            EXPECT_STREQ(list.at(i)->typeName().c_str(), c.kinds[size_t(i)]);
        if (c.entries == 33) {
            // The guids run up from 100, so the first batch covers 100 to 131 and the entry left
            // over has 132.
            EXPECT_EQ(static_cast<CIdleContextBatchRequest*>(list.at(1))->baseGuid, CGuid(132))
                << "the second batch under its own first guid";
            EXPECT_EQ(static_cast<CIdleContextBatchRequest*>(list.at(1))->count(), 1);
        }
        // The params are still in the pool afterwards, so emptying it between updates falls to
        // someone else; the same entries would otherwise be requested again.
        EXPECT_EQ(pool.count(), c.entries) << "the process empties nothing";
    }
}

// Offsets count hundredths of a second from the batch's earliest start. The first entry sets the
// base to 10 s; the second starts at 7, so the base moves down and the first offset is rewritten
// as 10 - 7 = 3 s, or 300.
TEST(IdleContextRequests, BatchOffsetsRebaseAndClamp)
{
    CIdleContextBatchRequest batch;
    batch.add(0, idleParams("g", 10, 2, 1));
    batch.add(1, idleParams("g", 7, 2, 2));
    EXPECT_EQ(batch.baseStartTime().microseconds, idleSec(7).microseconds);
    EXPECT_EQ(batch.offsetAt(0), 300u) << "the first entry's offset becomes 3 s";
    EXPECT_EQ(batch.offsetAt(1), 0u);
    // This entry starts 40 - 7 = 33 s after the base, beyond the 20 s an offset can express, and
    // its 90 s are beyond the longest duration too.
    batch.add(2, idleParams("g", 40, 90, 3));
    EXPECT_EQ(batch.offsetAt(2), 2000u) << "an offset over 20 s clamps";
    Tape tape(paStreamCoder::kModeWrite);
    ASSERT_TRUE(writeRequest(batch, tape));
    CIdleContextBatchRequest read;
    ASSERT_TRUE(readRequest(read, tape));
    Random random(0);
    // The first two results are not needed; the calls take the generator through the entries in
    // order, as a receiver would, before the third is read.
    read.entryParams(0, random);
    read.entryParams(1, random);
    const CIdleContextRequestParams third = read.entryParams(2, random);
    EXPECT_EQ(third.quantizedDuration, 59999u) << "a duration over 60 s clamps";
    // The clamped offset is what travels, so the idle starts at 7 + 20 = 27 s on the receiving
    // side and not at the 40 s asked for.
    EXPECT_EQ(third.startTime.microseconds, idleSec(27).microseconds);
    EXPECT_EQ(third.guid.derived(), 3u);
    EXPECT_EQ(third.guid.predictor(), 63u);
}

TEST(IdleContextRequests, APeersLatestStartTimeEndsNoEarlier)
{
    // The end is the start plus the duration: at the top of the range it
    // stops there rather than wrapping to before the start.
    CIdleContextRequestParams params = idleParams("g", 1, 1, 1);
    // This is 1000 microseconds below the largest time. Adding 4 s, or 4000000 microseconds, would
    // overflow the 64-bit count.
    params.startTime = Time{INT64_MAX - 1000};
    params.quantizedDuration = quantiseIdleDuration(4.0f);
    CIdleContext context;
    context.apply(params);
    EXPECT_EQ(context.endTime.microseconds, INT64_MAX);
    // The same context is used again, so an ordinary start must also replace the end that was held
    // at the top: 10 s plus 4 s gives 14.
    params.startTime = idleSec(10);
    context.apply(params);
    EXPECT_NEAR(double(context.endTime.microseconds), 14e6, 1000.0);
}

TEST(IdleContextRequests, BadBytesFailTheirMessage)
{
    // Count 40, then an id of 128 in a single request, then a name of 48 bytes.
    CIdleContextBatchRequest batch;
    batch.add(0, idleParams("g", 1, 1, 1));
    Tape tape(paStreamCoder::kModeWrite);
    ASSERT_TRUE(writeRequest(batch, tape));
    // The count is the first value a batch writes. 40 is more than the 32 entries a batch has room
    // for, so the read must stop before filling any.
    tape.values[0] = 40;
    CIdleContextBatchRequest read;
    EXPECT_FALSE(readRequest(read, tape));

    CIdleContextRequest single(128, idleParams("g", 1, 1, 1));
    Tape idTape(paStreamCoder::kModeWrite);
    // The result is not checked, since the id is out of range from the start. The point is that
    // the tape holds 128, one past the last valid id, when it is read back.
    writeRequest(single, idTape);
    CIdleContextRequest readSingle;
    EXPECT_FALSE(readRequest(readSingle, idTape));

    CIdleContextRequest named(4, idleParams("g", 1, 1, 1));
    Tape nameTape(paStreamCoder::kModeWrite);
    ASSERT_TRUE(writeRequest(named, nameTape));
    nameTape.strings[0] = std::string(48, 'x');
    EXPECT_FALSE(readRequest(readSingle, nameTape));
    // One byte less is accepted from the same tape, which shows that the failure above came from
    // the length of the name and from nothing else.
    nameTape.strings[0] = std::string(47, 'x');
    EXPECT_TRUE(readRequest(readSingle, nameTape));
}

// A prediction is kept until the replicated guid moves away from the one it was made from. Here
// that is 5: while the replicated context still says 5 the local guid 9 stands, and when it
// becomes 11 the local context follows, although 9 was predicted.
TEST(IdleContextRequests, LocalContextsFollowTheReplicatedOnes)
{
    CIdManager manager;
    CIdList ids;
    const uint8_t id = manager.allocateId(0);
    ids.insertSorted(id, manager);
    IdlePool<CIdleContext> replicated;
    IdlePool<CLocalIdleContext> locals;
    CIdleContext& source = replicated.add(id, manager);
    source.guid = CGuid(5);
    CLocalIdleContext& local = locals.add(id, manager);
    // Set before the apply below, which keeps the guid it replaces as confirmedGuid and then takes
    // over 9.
    local.guid = CGuid(5);
    local.apply(idleParams("g", 1, 1, 9), true); // predicted from guid 5
    CUpdateLocalIdleContextProcess::update(locals.pool(), replicated.pool(), ids, manager);
    EXPECT_EQ(locals.at(id)->guid, CGuid(9)) << "the prediction stays while the replicated guid is 5";
    source.apply(idleParams("g", 1, 1, 11));
    CUpdateLocalIdleContextProcess::update(locals.pool(), replicated.pool(), ids, manager);
    EXPECT_EQ(locals.at(id)->guid, CGuid(11));
    EXPECT_EQ(locals.at(id)->isPredicted, 0);
    EXPECT_EQ(locals.at(id)->confirmedGuid, CGuid(5)) << "confirmedGuid stays";
}

// ---------------------------------------------------------------- emotions

TEST(Emotions, TimeoutsAndPrecedence)
{
    CIdManager manager;
    CIdList ids;
    IdlePool<CEmotionContext> a, b;
    IdlePool<Time> timeouts;
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t id = manager.allocateId(i);
        ids.insertSorted(id, manager);
        CEmotionContext e;
        e.emotion.set(i == 0 ? "happy" : "sad");
        a.add(id, manager, e);
        // Players 0 and 1 run out at 1 s and player 2 at 5 s, so the update at 2 s finds two
        // expired entries side by side and one that must stay.
        timeouts.add(id, manager, idleSec(i < 2 ? 1 : 5));
    }
    CEmotionContext angry;
    angry.emotion.set("angry");
    // Player 2 goes in before player 0, so this pool's order of insertion differs from the order
    // of the ids.
    b.add(2, manager, angry);
    b.add(0, manager, angry);
    IdlePool<CIdleSelectionContext> selections;
    for (uint8_t id : {0, 1, 2})
        selections.add(id, manager);
    CIdPool* pools[] = {a.pool(), b.pool()};
    // The order of the array is the precedence. Player 0 is happy in the first pool and angry in
    // the second, and the emotion's name becomes his idle group.
    CEmotionSelectProcess::update(pools, 2, selections.pool(), ids);
    EXPECT_STREQ(selections.at(0)->idleGroupName.text, "happy") << "the first pool wins";
    EXPECT_EQ(selections.at(0)->shouldIdle, 1);

    CEmotionTimeoutProcess::update(a.pool(), timeouts.pool(), idleSec(2));
    // Removing an entry while walking the pool can bring its neighbour into the place just
    // visited, where a simple walk would step over it. Two expired neighbours would show that.
    EXPECT_EQ(a.count(), 1) << "two adjacent emotions timing out together both go";
    EXPECT_NE(a.at(2), nullptr);
    // The timeout goes together with its emotion, which leaves just the one of player 2.
    EXPECT_EQ(timeouts.count(), 1);
}

} // namespace
