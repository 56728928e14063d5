// Packages: their global order, their wire format with the time context and
// the ephemeral-start flag, package lists natively and from scripts, and a
// script's request list coded inside a package.
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace requesttest;

constexpr int64_t k2To24 = int64_t(1) << 24;
constexpr uint64_t kPackage2To32 = uint64_t(1) << 32;

TEST(Package, KeyOrder)
{
    const Time t{1'000'000};
    const Time later{1'000'001};
    const struct {
        paPackageKey a;
        paPackageKey b;
        bool aFirst;
        bool bFirst;
        const char* why;
    } rows[] = {
        {{t, 0, 0x3FFE}, {t, 0, 0x0005}, true, false, "16382 - 5 exceeds 8192: 16382 is the earlier number"},
        {{t, 0, 100}, {t, 0, 200}, true, false, "plain sequence order"},
        {{t, 0, 0}, {t, 0, 8192}, true, false, "half the circle ahead still follows"},
        {{t, 0, 8193}, {t, 0, 0}, true, false, "more than half ahead has wrapped"},
        {{t, 0, 7}, {t, 0, 7}, false, false, "equal numbers are not ordered"},
        {{t, 0, 7}, {t, 0, 7 + 0x4000}, false, false, "only the channel bits differ: not ordered"},
        {{t, 0, 0xC123}, {t, 0, 0x4124}, true, false, "only the low 14 bits count"},
        {{t, 0, 16000}, {t, 1, 3}, true, false, "at equal time machine 0 comes first"},
        {{t, 1, 3}, {t, 0, 16000}, false, true, "whatever the sequence numbers"},
        {{t, 1, 9000}, {later, 0, 1}, true, false, "earlier time first"},
        {{Time{-5}, 1, 0}, {Time{3}, 0, 0}, true, false, "times compare signed"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.a < row.b, row.aFirst) << row.why;
        EXPECT_EQ(row.b < row.a, row.bFirst) << row.why;
    }
}

paPackage* packageWith(EPackageKind kind, int32_t requests, Time time)
{
    paPackageFactory factory(kind);
    CRequestList* list = new CRequestList();
    for (int32_t i = 0; i < requests; ++i)
        list->add(new TestRequest(i));
    paPackage* package = factory.create(list, time, 0, true);
    package->sequenceNumber = 5;
    return package;
}

TEST(Package, EphemeralStartTravelsOnlyWithAnEmptyList)
{
    Types types;
    for (int32_t requests : {0, 1}) {
        paPackage* package = packageWith(EPackageKind::Session, requests, Time{10});
        package->ephemeralStart = true;
        package->sentTo[1] = true;
        ValueLog log;
        {
            paSerialiser s(&log, &types.marshaller, log.mode());
            paMarshalObject* object = package;
            ASSERT_TRUE(types.marshaller.serialiseTyped(s, &object));
        }
        // The last coded value: ephemeralStart after hasPrevious, or
        // hasPrevious itself when the list has requests.
        EXPECT_EQ(log.values.back(), (ValueLog::Coded{uint64_t(requests == 0), 2})) << requests;

        const std::vector<uint8_t> block = writeObject(types.marshaller, package);
        paPackage* read = static_cast<paPackage*>(readObject(types.marshaller, block));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ephemeralStart, requests == 0);
        EXPECT_FALSE(read->localPredicted);
        EXPECT_FALSE(read->sentTo[0] || read->sentTo[1]);
        EXPECT_EQ(read->requestList()->count(), requests);
        EXPECT_EQ(read->typeName(), paString::fromCString("paSessionPackage"));
        read->destroy();
        package->destroy();
    }
}

// Inside a package a request's time is a small difference from the package
// time, even when the package time itself needs the full form.
TEST(Package, RequestTimesTravelAsDifferencesFromThePackageTime)
{
    Types types;
    const Time packageTime{3'600'000'000};
    paPackage* package = packageWith(EPackageKind::Simulation, 0, packageTime);
    TestRequest* request = new TestRequest(424242);
    request->when = Time{packageTime.microseconds + 2'000'000};
    package->requestList()->add(request);

    ValueLog log;
    {
        paSerialiser s(&log, &types.marshaller, log.mode());
        paMarshalObject* object = package;
        ASSERT_TRUE(types.marshaller.serialiseTyped(s, &object));
        uint64_t top = 0;
        EXPECT_FALSE(s.top(&paSerialiser::kTimeContext, &top)); // the package popped its time
    }
    // The package time against the empty context: the full form (two
    // words of the value biased by 2^63).
    EXPECT_GE(log.find({{1, 2}, {0x80000000u, kPackage2To32}, {uint64_t(packageTime.microseconds), kPackage2To32}}), 0);
    // The request's value (biased by 2^31), then its time: no full form, 2 s in 2^24.
    EXPECT_GE(log.find({{424242u ^ 0x80000000u, kPackage2To32}, {0, 2}, {2'000'000, uint64_t(k2To24)}}), 0);
    // Step 3: the package time again against itself, one bool and a zero.
    EXPECT_GE(log.find({{0, 2}, {0, uint64_t(k2To24)}, {0, 2}}), 0);

    // A time context an outer coder opened 10 s before: the package time is
    // a difference too, and the round trip gives every time back.
    ValueLog nested;
    {
        paSerialiser s(&nested, &types.marshaller, nested.mode());
        s.pushContext(&paSerialiser::kTimeContext, uint64_t(packageTime.microseconds - 10'000'000));
        paMarshalObject* object = package;
        ASSERT_TRUE(types.marshaller.serialiseTyped(s, &object));
        s.popContext(&paSerialiser::kTimeContext);
    }
    EXPECT_GE(nested.find({{0, 2}, {10'000'000, uint64_t(k2To24)}}), 0);

    const std::vector<uint8_t> block = writeObject(types.marshaller, package);
    paPackage* read = static_cast<paPackage*>(readObject(types.marshaller, block));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->time.microseconds, packageTime.microseconds);
    EXPECT_EQ(static_cast<TestRequest*>(read->requestList()->at(0))->when.microseconds,
              packageTime.microseconds + 2'000'000);
    read->destroy();
    package->destroy();
}

// Fields the wire cannot carry: the writer refuses the package (the block
// fails) and its time context is closed all the same.
TEST(Package, NumbersOutsideTheirRangesFailTheWrite)
{
    Types types;
    const struct {
        const char* what;
        void (*spoil)(paPackage*);
    } rows[] = {
        {"machine -1", [](paPackage* p) { p->machine = -1; }},
        {"machine 2", [](paPackage* p) { p->machine = 2; }},
        {"sequence never assigned", [](paPackage* p) { p->sequenceNumber = -1; }},
        {"sequence 65536", [](paPackage* p) { p->sequenceNumber = 65536; }},
        {"wipe -1", [](paPackage* p) { p->wipeSequenceNumber = -1; }},
        {"previous -1", [](paPackage* p) { p->hasPrevious = true, p->previousSequenceNumber = -1; }},
    };
    for (const auto& row : rows) {
        paPackage* package = packageWith(EPackageKind::Simulation, 1, Time{0});
        EXPECT_FALSE(writeObject(types.marshaller, package).empty()) << row.what;
        row.spoil(package);
        EXPECT_TRUE(writeObject(types.marshaller, package).empty()) << row.what;
        ValueLog log;
        {
            paSerialiser s(&log, &types.marshaller, log.mode());
            paMarshalObject* object = package;
            EXPECT_FALSE(types.marshaller.serialiseTyped(s, &object)) << row.what;
            uint64_t top = 0;
            EXPECT_FALSE(s.top(&paSerialiser::kTimeContext, &top)) << row.what;
        }
        package->destroy();
    }
}

TEST(Package, ListThatIsNotARequestListFailsTheBlock)
{
    Types types;
    const int32_t n = types.marshaller.typeCount();
    paPackage* sample = packageWith(EPackageKind::Session, 0, Time{0});
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    std::vector<uint8_t> block;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &types.marshaller, stream.mode());
        uint64_t index = uint64_t(sample->typeId());
        stream.codeValue(&index, uint64_t(n));
        Time time{0};
        pushTimeContext(s, &time);
        paMarshalObject* notAList = new paSessionState();
        types.marshaller.serialiseTyped(s, &notAList);
        notAList->destroy();
        popTimeContext(s);
        ASSERT_TRUE(stream.finish());
        block.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    EXPECT_EQ(readObject(types.marshaller, block), nullptr);
    sample->destroy();
}

TEST(PackageList, InsertPopAndClearKeepOneReferenceEach)
{
    CPackageList* list = new CPackageList();
    EXPECT_EQ(list->capacity(), 512);
    paPackage* a = packageWith(EPackageKind::Simulation, 0, Time{1});
    paPackage* b = packageWith(EPackageKind::Simulation, 0, Time{2});
    paPackage* c = packageWith(EPackageKind::Simulation, 0, Time{3});
    paCountedRef<paPackage> keepA(a);
    list->insertAt(b, 0);
    list->insertAt(a, 0);
    list->insertAt(c, 2);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(list->at(1), b);
    EXPECT_EQ(list->at(2), c);
    EXPECT_EQ(a->useCount(), 2);

    paCountedRef<paPackage> holder(c); // let go of by the pop below
    ASSERT_TRUE(list->popFront(holder));
    EXPECT_EQ(holder.get(), a);
    EXPECT_EQ(a->useCount(), 2);
    EXPECT_EQ(c->useCount(), 1);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0), b);

    for (int32_t i = list->count(); i < CPackageList::kCapacity; ++i)
        list->insertAt(a, i);
    EXPECT_TRUE(list->isFull());
    list->insertAt(b, 0); // full: nothing happens
    EXPECT_EQ(list->at(0), b);
    EXPECT_EQ(b->useCount(), 1);

    list->clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(a->useCount(), 2);
    paCountedRef<paPackage> none;
    EXPECT_FALSE(list->popFront(none));
    delete list; // b and c went with the list
    holder.release();
    keepA.release();
}

// ---------------------------------------------------------------- Lua

Types* g_types = nullptr;

// roundTripInPackage(list): wraps the list in a session package (which takes
// it over), codes and decodes it and returns the decoded package.
int roundTripInPackage(lua_State* L)
{
    CRequestList* list = luaCheckArgument<CRequestList*>(L, 1);
    paPackage* decoded = nullptr;
    {
        paPackageFactory factory(EPackageKind::Session);
        paPackage* package = factory.create(list, Time{50'000'000}, 1, false);
        package->sequenceNumber = makeSequenceNumber(77, 1);
        package->wipeSequenceNumber = 3;
        decoded = static_cast<paPackage*>(readObject(g_types->marshaller, writeObject(g_types->marshaller, package)));
        package->destroy();
    }
    if (!decoded)
        return luaL_error(L, "the package did not round-trip");
    return luaPushValue<paPackage*>(L, decoded);
}

// packagesOf(n): a native package list of n packages, pushed as the list.
CPackageList g_nativeList;

struct LuaPackages {
    tvtest::LuaState L{luaRegisterCRequestList, luaRegisterTestRequest, luaRegisterCPackageList};
    Types types;
    LuaPackages()
    {
        g_types = &types;
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        lua_register(L, "roundTripInPackage", roundTripInPackage);
    }
    ~LuaPackages()
    {
        g_nativeList.clear();
        L.close();
        g_types = nullptr;
    }
};

TEST(PackageScripting, ScriptRequestListTravelsInAPackage)
{
    LuaPackages lua;
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        local list = N.CRequestList()
        list:add(N.TestRequest(1))
        list:add(N.TestRequest(2))
        list:addFinalRequest(N.TestRequest(3), true)
        list:addFinalRequest(N.TestRequest(4))       -- ignored: 3 was forced
        local package = roundTripInPackage(list)
        expectError(function() return list.count end) -- went with its package

        assert(getmetatable(package) == N.CPackage)
        assert(package.sequenceNumber == 77 + 16384 and package.wipeSequenceNumber == 3)
        local received = package.requestList
        assert(received.count == 3 and received:hasFinalRequest() and received.isPredicted == false)
        assert(received:get(1).value == 1 and received:get(2).value == 2)
        assert(received:get(3).value == 3 and received:get(9) == received:get(3))
        assert(getmetatable(received:get(1)) == N.TestRequest)
        expectError(function() received:dispose() end, "belongs to a package")
        expectError(function() package.sequenceNumber = 1 end)
    )"),
              "");
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(TestRequest::s_live, 0);
}

TEST(PackageScripting, PackageListsAnswerInOrder)
{
    LuaPackages lua;
    for (int32_t i = 0; i < 3; ++i) {
        paPackage* package = packageWith(EPackageKind::Simulation, 0, Time{i});
        package->sequenceNumber = 100 + i;
        g_nativeList.insertAt(package, i);
    }
    luaPushValue<CPackageList*>(lua.L, &g_nativeList);
    lua_setglobal(lua.L, "nativeList");
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        assert(nativeList:count() == 3)
        for i = 1, 3 do assert(nativeList:get(i).sequenceNumber == 99 + i) end
        assert(nativeList:get(0) == nil and nativeList:get(4) == nil and nativeList:get(-1) == nil)
        assert(nativeList:get(1) == nativeList:get(1))
        expectError(function() nativeList:dispose() end, "belongs to its native owner")
        assert(nativeList:count() == 3)

        local own = N.CPackageList()
        assert(own:count() == 0 and own:get(1) == nil)
        own:dispose()
        expectError(function() own:count() end)
        expectError(function() own:dispose() end)
        expectError(function() N.CPackage() end)
    )"),
              "");
}

} // namespace
