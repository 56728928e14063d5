// Request lists: the final slot after the array, flattening, references,
// the wire format with its bandwidth reports, and the Lua face.
#include "engine/panet/marshal/paSerialisable.h"
#include "engine/panet/sync/paBandwidthSink.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/engine/panet/lockstep/request_list_test_peer.h"
#include "tests/engine/panet/transport/recording_sink.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace requesttest;

// The values of a list's logical elements, in order.
std::vector<int32_t> listValuesOf(const CRequestList& list)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < list.count(); ++i)
        values.push_back(static_cast<TestRequest*>(list.at(i))->value);
    return values;
}

using tvtest::RecordingSink;

TEST(RequestList, FinalRequestIsTheLastLogicalElement)
{
    TestRequest::s_destroyed.clear();
    {
        CRequestList list;
        EXPECT_EQ(list.count(), 0);
        list.add(new TestRequest(1));
        list.add(nullptr);
        list.addFinalRequest(new TestRequest(9), false);
        list.add(new TestRequest(2));
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(list.arrayCount(), 2);
        EXPECT_EQ(listValuesOf(list), (std::vector<int32_t>{1, 2, 9}));
        EXPECT_TRUE(list.hasFinalRequest());
        list.addFinalRequest(nullptr, false);
        EXPECT_EQ(listValuesOf(list), (std::vector<int32_t>{1, 2}));
        list.addFinalRequest(new TestRequest(8), false);
    }
    // 9 went when it was cleared; the array goes from the last element to
    // the first, then the final request.
    EXPECT_EQ(TestRequest::s_destroyed, (std::vector<int32_t>{9, 2, 1, 8}));
    EXPECT_EQ(TestRequest::s_live, 0);
}

TEST(RequestList, ForcedFinalRequestStaysForTheListsLife)
{
    CRequestList list;
    TestRequest* a = new TestRequest(1);
    TestRequest* b = new TestRequest(2);
    paCountedRef<CRequest> keepA(a);
    list.addFinalRequest(a, true);
    list.addFinalRequest(b, false);
    EXPECT_EQ(CRequestListTestPeer(list).finalRequest(), a);
    list.addFinalRequest(b, true);
    EXPECT_EQ(CRequestListTestPeer(list).finalRequest(), b);
    EXPECT_EQ(a->useCount(), 1); // the list let go of it
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(CRequestListTestPeer(list).finalForced());
    TestRequest* d = new TestRequest(4);
    list.add(d);
    list.addFinalRequest(d, false);
    EXPECT_FALSE(list.hasFinalRequest());
    list.addFinalRequest(nullptr, true);
    EXPECT_FALSE(list.hasFinalRequest());
}

TEST(RequestList, AppendListFlattensTheOtherFinalRequest)
{
    CRequestList target;
    CRequestList other;
    target.add(new TestRequest(1));
    target.addFinalRequest(new TestRequest(9), false);
    other.add(new TestRequest(2));
    other.add(new TestRequest(3));
    other.addFinalRequest(new TestRequest(4), false);
    target.appendList(other);
    EXPECT_EQ(listValuesOf(target), (std::vector<int32_t>{1, 2, 3, 4, 9}));
    EXPECT_EQ(target.arrayCount(), 4);
    EXPECT_EQ(listValuesOf(other), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(other.at(2)->useCount(), 2);

    // Onto itself: every logical element once more, the final request kept last.
    target.appendList(target);
    EXPECT_EQ(listValuesOf(target), (std::vector<int32_t>{1, 2, 3, 4, 1, 2, 3, 4, 9, 9}));
    EXPECT_EQ(CRequestListTestPeer(target).finalRequest()->useCount(), 2);
}

TEST(RequestList, RoundTripReportsEachArrayRequest)
{
    Types types;
    RecordingSink sink;
    CBandwidthMonitor monitor(&sink);
    CRequestList* list = new CRequestList();
    list->setBandwidthMonitor(&monitor);
    list->setPredicted(true);
    TestRequest* first = new TestRequest(-7);
    first->when = Time{123456789};
    list->add(first);
    list->add(new TestRequest(1 << 30));
    list->add(first); // the same request twice
    list->addFinalRequest(new TestRequest(5), true);
    const std::vector<uint8_t> block = writeObject(types.marshaller, list);
    ASSERT_FALSE(block.empty());
    // Three array requests, each under Request with its coded size; the
    // final one is not measured.
    ASSERT_EQ(sink.entries.size(), 3u);
    for (const RecordingSink::Entry& entry : sink.entries)
        EXPECT_EQ(entry.line().rfind("Request TestRequest ", 0), 0u) << entry.line();
    EXPECT_LE(sink.totalBytes(), block.size() - 4);
    EXPECT_GT(sink.totalBytes(), 8u); // 32-bit values at least

    paMarshalObject* read = readObject(types.marshaller, block);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->typeId(), list->typeId());
    CRequestList* copy = static_cast<CRequestList*>(read);
    EXPECT_EQ(listValuesOf(*copy), (std::vector<int32_t>{-7, 1 << 30, -7, 5}));
    EXPECT_EQ(static_cast<TestRequest*>(copy->at(0))->when.microseconds, 123456789);
    EXPECT_NE(copy->at(0), copy->at(2)); // each element decodes as its own request
    EXPECT_TRUE(copy->hasFinalRequest());
    EXPECT_FALSE(copy->isPredicted());
    EXPECT_FALSE(CRequestListTestPeer(*copy).finalForced());
    EXPECT_EQ(copy->bandwidthMonitor(), nullptr);
    EXPECT_EQ(copy->at(3)->useCount(), 1);
    copy->destroy();
    delete list;
    EXPECT_EQ(TestRequest::s_live, 0);
}

TEST(RequestList, MoreThan65535ArrayRequestsAreRefused)
{
    Types types;
    CRequestList list;
    TestRequest* request = new TestRequest(1);
    paCountedRef<CRequest> keep(request);
    for (int32_t i = 0; i < 65536; ++i)
        list.add(request);
    EXPECT_TRUE(writeObject(types.marshaller, &list).empty());
    list.clear();
    list.add(request);
    EXPECT_FALSE(writeObject(types.marshaller, &list).empty());
}

// A request whose coder empties the list being written: the stand-in for
// anything that runs while a list is coded (a script, a collector's
// finaliser).
class ListEmptyingRequest final : public paSerialisable<ListEmptyingRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "ListEmptyingRequest";
    static inline CRequestList* s_listToEmpty = nullptr;

    explicit ListEmptyingRequest(int32_t value = 0) : value(value) {}
    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s)
    {
        if (CRequestList* list = std::exchange(s_listToEmpty, nullptr); list && s.isWriting())
            list->clear();
        serialiseInt32(s, &value);
        return s.isOk();
    }

    int32_t value;
};

// Emptied while it is written, a list still writes what it held when it
// began, and the requests it let go of die once the writing is done.
TEST(RequestList, EmptiedWhileWrittenItWritesWhatItHeld)
{
    CMarshallingRegistrar registrar;
    registerTypes(registrar);
    ListEmptyingRequest::registerType(registrar);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    const struct {
        const char* where;
        int32_t at; // the emptying request's position; 2 is the final request
    } cases[] = {{"first", 0}, {"in the middle", 1}, {"final", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        CRequestList* list = new CRequestList();
        for (int32_t i = 0; i < 3; ++i) {
            CRequest* request = i == c.at ? static_cast<CRequest*>(new ListEmptyingRequest(i + 1))
                                          : static_cast<CRequest*>(new TestRequest(i + 1));
            if (i < 2)
                list->add(request);
            else
                list->addFinalRequest(request, false);
        }
        TestRequest::s_destroyed.clear();
        ListEmptyingRequest::s_listToEmpty = list;
        const std::vector<uint8_t> block = writeObject(marshaller, list);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(TestRequest::s_destroyed.size(), 2u);
        delete list;

        paMarshalObject* read = readObject(marshaller, block);
        ASSERT_NE(read, nullptr);
        CRequestList* copy = static_cast<CRequestList*>(read);
        ASSERT_EQ(copy->count(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            const CRequest* request = copy->at(i);
            const int32_t value = i == c.at ? static_cast<const ListEmptyingRequest*>(request)->value
                                            : static_cast<const TestRequest*>(request)->value;
            EXPECT_EQ(value, i + 1) << i;
        }
        copy->destroy();
    }
    EXPECT_EQ(TestRequest::s_live, 0);
}

// Hand-coded blocks of "paRequestList" whose elements are not requests, or
// that end early: each fails, and nothing decoded is left behind.
TEST(RequestList, ElementsThatAreNotRequestsFailTheBlock)
{
    Types types;
    const int32_t n = types.marshaller.typeCount();
    const int32_t listIndex = CRequestList().typeId();
    const int32_t stateIndex = paSessionState().typeId();
    const struct {
        const char* what;
        std::vector<uint64_t> values; // each in its range below
        std::vector<uint64_t> ranges;
        bool decodes;
    } cases[] = {
        {"an empty list", {uint64_t(listIndex), 0, 0}, {uint64_t(n), 65536, 2}, true},
        {"a session state as element",
         {uint64_t(listIndex), 1, uint64_t(stateIndex), 0, 0, 0, 0, 0},
         {uint64_t(n), 65536, uint64_t(n), 2, 2, 2, 2, 2},
         false},
        {"a list as element", {uint64_t(listIndex), 1, uint64_t(listIndex), 0, 0, 0}, {uint64_t(n), 65536, uint64_t(n), 65536, 2, 2}, false},
        {"a session state as final request",
         {uint64_t(listIndex), 0, 1, uint64_t(stateIndex), 0, 0, 0, 0},
         {uint64_t(n), 65536, 2, uint64_t(n), 2, 2, 2, 2},
         false},
    };
    for (const auto& c : cases) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        std::vector<uint8_t> block;
        {
            paRangeCoderStream stream(buffer);
            for (size_t i = 0; i < c.values.size(); ++i) {
                uint64_t v = c.values[i];
                stream.codeValue(&v, c.ranges[i]);
            }
            ASSERT_TRUE(stream.finish());
            block.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        paMarshalObject* read = readObject(types.marshaller, block);
        EXPECT_EQ(read != nullptr, c.decodes) << c.what;
        if (read)
            read->destroy();
    }
    EXPECT_EQ(TestRequest::s_live, 0);
}

TEST(RequestList, DeferredRequestHoldsItsRequestByCount)
{
    TestRequest::s_destroyed.clear();
    CRequestList list;
    TestRequest* listed = new TestRequest(1);
    list.add(listed);
    // Destroying a deferred request lets go of its request: one a list also
    // holds lives on, one nothing else holds goes with it.
    (new CDeferredRequest(listed))->destroy();
    EXPECT_EQ(listed->useCount(), 1);
    (new CDeferredRequest(new TestRequest(2)))->destroy();
    EXPECT_EQ(TestRequest::s_destroyed, (std::vector<int32_t>{2}));

    // relinquish hands the request over: the deferred request holds nothing
    // and the request is not destroyed.
    TestRequest* kept = new TestRequest(3);
    CDeferredRequest* deferred = new CDeferredRequest(kept);
    EXPECT_EQ(deferred->relinquish(), kept);
    EXPECT_EQ(deferred->request(), nullptr);
    EXPECT_EQ(deferred->relinquish(), nullptr);
    EXPECT_EQ(kept->useCount(), 0);

    // Holding nothing, it cannot be written: the block fails, the program goes on.
    Types types;
    EXPECT_TRUE(writeObject(types.marshaller, deferred).empty());
    deferred->destroy();
    EXPECT_EQ(TestRequest::s_destroyed, (std::vector<int32_t>{2}));
    list.add(kept);
}

// ---------------------------------------------------------------- Lua

struct LuaLists {
    tvtest::LuaState L{luaRegisterCRequestList, luaRegisterTestRequest, luaRegisterCDeferredRequest};
    LuaLists()
    {
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
    }
};

TEST(RequestListScripting, ScriptsSeeLogicalElements)
{
    LuaLists lua;
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        local list = N.CRequestList()
        local a, b, f, g = N.TestRequest(1), N.TestRequest(2), N.TestRequest(9), N.TestRequest(10)
        assert(list.count == 0 and not list:hasFinalRequest() and list.isPredicted == false)
        list:add(a)
        list:add(nil)
        list:add()
        list:add(b)
        list:addFinalRequest(f, true)
        list:addFinalRequest(g, false)
        assert(list.count == 3 and list:hasFinalRequest())
        assert(list:get(1) == a and list:get(2) == b and list:get(3) == f and list:get(7) == f)
        assert(list:get(0) == nil and list:get(-1) == nil)
        assert(getmetatable(list:get(1)) == N.TestRequest and list:get(3).value == 9)

        local other = N.CRequestList()
        other:add(g)
        other:appendList(list)
        assert(other.count == 4 and other:get(4) == f and not other:hasFinalRequest())
        assert(other:get(5) == nil)

        list:clear()
        assert(list.count == 0 and list:get(1) == nil)
        list:addFinalRequest(g)          -- ignored: a final request was forced
        assert(not list:hasFinalRequest())

        expectError(function() list:add(list) end, "CRequest")
        expectError(function() list:add(5) end)
        expectError(function() list:get("x") end)
        expectError(function() list:appendList(nil) end)
        expectError(function() N.CRequest() end)

        other:dispose()
        expectError(function() return other.count end)
        list:dispose()
    )"),
              "");
}

// A request is the script's until a holder takes it: one dropped unlisted
// is collected; a listed one lives while the list holds it, and dies with
// its last holder even while a script still has it.
TEST(RequestListScripting, RequestsLiveWhileHeld)
{
    LuaLists lua;
    TestRequest::s_destroyed.clear();
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        N.TestRequest(1)
        list = N.CRequestList()
        list:add(N.TestRequest(2))
        kept = N.TestRequest(3)
        list:add(kept)
        deferred = N.CDeferredRequest(N.TestRequest(4))
        handedBack = N.CDeferredRequest(N.TestRequest(5))
        handedBack = handedBack:relinquish()
        assert(getmetatable(handedBack) == N.TestRequest and handedBack.value == 5)
        expectError(function() N.CDeferredRequest() end)
        expectError(function() N.CDeferredRequest(list) end)
    )"),
              "");
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    // 1 was never held; the deferred request that handed 5 back went alone.
    EXPECT_EQ(TestRequest::s_destroyed, (std::vector<int32_t>{1}));
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        assert(list:get(2) == kept and kept.value == 3 and handedBack.value == 5)
        list:clear()
        expectError(function() return kept.value end)
        deferred = nil
        handedBack = nil
    )"),
              "");
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(TestRequest::s_live, 0);
}

} // namespace

// A list decoded from a peer's bytes and handed to a script is the script's,
// like one it made: dropped, the collector ends it, so a peer's blocks can
// never keep handle slots for good.
TEST(RequestListScripting, AListFromAPeersBytesIsCollectedOnceDropped)
{
    const struct {
        const char* what;
        const char* make; // a chunk that returns the list to send
    } rows[] = {
        {"an empty list", "return native.CRequestList()"},
        {"a list with requests and a final one", R"(
            local list = native.CRequestList()
            list:add(native.TestRequest(1))
            list:add(native.TestRequest(2))
            list:addFinalRequest(native.TestRequest(3), true)
            return list)"},
    };
    for (const auto& row : rows) {
        tvtest::LuaState L{luaRegisterCRequestList, luaRegisterTestRequest, luaRegisterCDeferredRequest,
                           luaRegisterCMarshallingRegistrar};
        CMarshallingRegistrar registrar;
        registerTypes(registrar);
        luaPushValue<CMarshallingRegistrar*>(L, &registrar);
        lua_setglobal(L, "registrar");
        ASSERT_EQ(tvtest::runLua(L, R"(
            Holder = {Members = {ByIndex = {{name = "list", __marshalling_type = 5, instance_type = "paRequestList"}}}}
            _CLASSES = {Holder = {__index = Holder}}
            registrar:bind("Holder", Holder)
        )"),
                  "");
        CMarshaller marshaller;
        ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
        ASSERT_EQ(luaL_loadstring(L, row.make), 0) << row.what;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << row.what;
        lua_setglobal(L, "sent");
        ASSERT_EQ(tvtest::runLua(L, "held = setmetatable({list = sent}, _CLASSES.Holder)"), "");
        lua_getglobal(L, "held");
        const std::vector<uint8_t> block = tvtest::writeLuaObject(marshaller);
        lua_settop(L, 0);
        ASSERT_FALSE(block.empty()) << row.what << ": " << marshaller.lastError();
        ASSERT_EQ(tvtest::runLua(L, "sent:dispose() sent, held = nil, nil collectgarbage() collectgarbage()"), "");
        const int before = luaSharedSlotsInUse();

        constexpr int kCopies = 16;
        for (int i = 0; i < kCopies; ++i) {
            ASSERT_TRUE(tvtest::readLuaObject(marshaller, block)) << row.what << ": " << marshaller.lastError();
            lua_getfield(L, -1, "list");
            auto* copy = static_cast<CRequestList*>(luaToClassInstance(L, &g_CRequestListClassInfo, -1));
            ASSERT_NE(copy, nullptr) << row.what;
            EXPECT_EQ(copy->table(), paLuaObjectHandle::kWeakTable) << row.what;
            lua_settop(L, -2);
            lua_setglobal(L, "copy");
        }
        // The last copy is still the script's to use and to dispose.
        EXPECT_EQ(tvtest::runLua(L, R"(
            local list = copy.list
            assert(list.count == list.count)
            list:dispose()
            copy = nil
            collectgarbage() collectgarbage()
        )"),
                  "")
            << row.what;
        EXPECT_EQ(luaSharedSlotsInUse(), before) << row.what;
        marshaller.clear();
    }
    EXPECT_EQ(TestRequest::s_live, 0);
}
