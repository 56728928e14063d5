// The marshaller: numbering, the fingerprint, native objects, Lua types with
// every member code (marshaller.lua), and what damaged blocks and malformed
// descriptions do.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/engine/panet/marshal/marshal_fixture.h"
#include "tests/engine/panet/marshal/marshaller_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace marshaltest;

// Writing, it keeps the range of every value; reading, it answers the queued
// values as they are, even at or above their range, as a damaged block that
// slipped past the range coder's own check would.
class RangeLog final : public paStreamCoder {
public:
    explicit RangeLog(int32_t mode) : m_mode(mode) {}
    void codeValue(uint64_t* value, uint64_t n) override
    {
        ranges.push_back(n);
        if (m_mode == kModeRead)
            *value = next < answers.size() ? answers[next++] : 0;
    }
    void codeBytes(void* bytes, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            uint64_t v = static_cast<uint8_t*>(bytes)[i];
            codeValue(&v, 256);
            text.push_back(char(v));
        }
    }
    void codeString(paString* string, const paString*) override
    {
        uint64_t length = string->isNull() ? 0 : uint64_t(string->length());
        codeValue(&length, kMaxStringLength + 1);
        codeBytes(const_cast<char*>(string->c_str()), int32_t(length));
    }
    void forward(void* bytes, int32_t count) override { codeBytes(bytes, count); }
    int32_t mode() const override { return m_mode; }
    int32_t size() const override { return 64; }
    bool isOk() const override { return !failed; }
    void setFailed() override { failed = true; }

    std::vector<uint64_t> ranges;
    std::vector<uint64_t> answers;
    size_t next = 0;
    std::string text; // every raw byte written, in order
    bool failed = false;

private:
    int32_t m_mode;
};

// A Lua state with the fixture's types bound and built.
struct Harness {
    tvtest::LuaState L{luaRegisterCMarshallingRegistrar};
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;

    Harness()
    {
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<CMarshallingRegistrar*>(L, &registrar);
        lua_setglobal(L, "registrar");
        registerNatives(registrar);
        EXPECT_EQ(tvtest::runLua(L, kDescriptions, "=descriptions"), "");
        EXPECT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    }
    ~Harness()
    {
        marshaller.clear();
        L.close();
    }
};

Harness* g_harness = nullptr;

// Codes the value on top into a new block (null on failure: the marshaller's
// lastError says why).
paMessageBuffer* writeBlock(CMarshaller& marshaller)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    paRangeCoderStream stream(buffer);
    bool ok;
    {
        paSerialiser s(&stream, &marshaller, stream.mode());
        ok = marshaller.serialiseLuaObject(s);
    }
    if (ok && !stream.finish())
        ok = false;
    if (!ok) {
        paMessageBuffer::destroy(buffer);
        return nullptr;
    }
    return buffer;
}

// roundTrip(value) -> the decoded copy and the coded block's length.
int luaRoundTrip(lua_State* L)
{
    lua_settop(L, 1);
    CMarshaller& marshaller = g_harness->marshaller;
    paMessageBuffer* written = writeBlock(marshaller);
    if (!written)
        return luaL_error(L, "%s", marshaller.lastError());
    const int32_t length = written->position() - 4;
    paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*written);
    paMessageBuffer::destroy(written);
    bool ok;
    {
        paRangeCoderStream stream(reading);
        paSerialiser s(&stream, &marshaller, stream.mode());
        ok = marshaller.serialiseLuaObject(s);
    }
    paMessageBuffer::destroy(reading);
    if (!ok)
        return luaL_error(L, "decoding failed: %s", marshaller.lastError());
    lua_pushinteger(L, length);
    return 2;
}

// ranges(value) -> the range of every value coded while writing it.
int luaRanges(lua_State* L)
{
    lua_settop(L, 1);
    bool ok;
    {
        // Gone before any Lua error, which would skip its destructor.
        RangeLog log(paStreamCoder::kModeWrite);
        {
            paSerialiser s(&log, &g_harness->marshaller, log.mode());
            ok = g_harness->marshaller.serialiseLuaObject(s);
        }
        lua_createtable(L, int(log.ranges.size()), 0);
        for (size_t i = 0; i < log.ranges.size(); ++i) {
            lua_pushnumber(L, double(log.ranges[i]));
            lua_rawseti(L, -2, int(i + 1));
        }
    }
    if (!ok)
        return luaL_error(L, "%s", g_harness->marshaller.lastError());
    return 1;
}

TEST(Marshaller, NumbersBoundTypesThenClassesThenMessages)
{
    Harness h;
    const char* names[] = {"AllMembers", "Leaf", "Hello", "Immutable", "TestPoint", "TestPing"};
    ASSERT_EQ(h.marshaller.typeCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(h.marshaller.typeName(i).c_str(), names[i]);
    EXPECT_STREQ(h.marshaller.typeName(6).c_str(), "");
    EXPECT_STREQ(h.marshaller.typeName(-1).c_str(), "");
    EXPECT_EQ(TestPoint::s_typeId, 4);
    EXPECT_EQ(TestPing::s_typeId, 5);
    EXPECT_TRUE(h.registrar.isNativeType("TestPoint"));
    EXPECT_TRUE(h.registrar.isNativeType("CMessage"));
    EXPECT_TRUE(h.registrar.isNativeType("TestCommand"));
    EXPECT_FALSE(h.registrar.isNativeType("Byte")); // a value type
    EXPECT_FALSE(h.registrar.isNativeType("TestPing")); // a message type
    EXPECT_FALSE(h.registrar.isNativeType("Leaf"));
    EXPECT_EQ(tvtest::evalLua(h.L, "registrar:isNativeType('TestPoint')"), "true");

    // Binding a name again replaces its table and keeps its index.
    EXPECT_EQ(tvtest::runLua(h.L, "Leaf2 = {Members = {ByIndex = {}}} registrar:bind('Leaf', Leaf2)"), "");
    ASSERT_TRUE(h.marshaller.build(h.L, &h.registrar));
    EXPECT_EQ(tvtest::evalLua(h.L, "Leaf2.__type_id"), "1");
}

TEST(Marshaller, FingerprintFollowsTheNumbering)
{
    const auto fingerprintOf = [](std::vector<const char*> classNames) {
        CMarshallingRegistrar registrar;
        for (const char* name : classNames)
            registrar.registerClass(name, codePoint, nullptr, nullptr, nullptr);
        CMarshaller marshaller;
        EXPECT_TRUE(marshaller.build(nullptr, &registrar));
        return CMarshallerTestPeer(marshaller).fingerprint();
    };
    const uint64_t ab = fingerprintOf({"A", "B"});
    EXPECT_EQ(ab, fingerprintOf({"A", "B"}));
    EXPECT_NE(ab, fingerprintOf({"B", "A"}));
    EXPECT_NE(ab, fingerprintOf({"A"}));
    EXPECT_NE(ab, fingerprintOf({"AB"}));
    EXPECT_NE(fingerprintOf({}), fingerprintOf({""}));
}

TEST(Marshaller, NativeObjectsRoundTrip)
{
    Harness h;
    TestPoint* point = new TestPoint();
    point->x = -5;
    point->y = 1 << 30;
    TestPing* ping = new TestPing();
    ping->counter = 200;
    ping->text = paString::fromCString("hello");
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &h.marshaller, stream.mode());
        paMarshalObject* objects[] = {point, ping, point};
        for (paMarshalObject* object : objects)
            EXPECT_TRUE(h.marshaller.serialiseTypedCreate(s, &object));
        EXPECT_TRUE(stream.finish());
    }
    paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
    {
        paRangeCoderStream stream(reading);
        paSerialiser s(&stream, &h.marshaller, stream.mode());
        paMarshalObject* read[3] = {};
        EXPECT_TRUE(h.marshaller.serialiseTypedCreate(s, &read[0]));
        EXPECT_TRUE(h.marshaller.serialiseTypedCreate(s, &read[1]));
        EXPECT_TRUE(h.marshaller.serialiseTyped(s, &read[2]));
        ASSERT_NE(read[0], nullptr);
        ASSERT_EQ(read[0]->typeId(), TestPoint::s_typeId);
        const TestPoint* p = static_cast<TestPoint*>(read[0]);
        EXPECT_EQ(p->x, -5);
        EXPECT_EQ(p->y, 1 << 30);
        EXPECT_TRUE(p->completed);
        ASSERT_EQ(read[1]->typeId(), TestPing::s_typeId);
        EXPECT_EQ(static_cast<TestPing*>(read[1])->counter, 200);
        EXPECT_STREQ(static_cast<TestPing*>(read[1])->text.c_str(), "hello");
        EXPECT_FALSE(static_cast<TestPoint*>(read[2])->completed); // no postCreate
        for (paMarshalObject* object : read)
            paReleasable::destroy(object);
    }
    paMessageBuffer::destroy(reading);
    paMessageBuffer::destroy(buffer);
    delete point;
    delete ping;
}

TEST(Marshaller, TypeIndexCostsItsRange)
{
    CMarshallingRegistrar registrar;
    char names[40][8];
    for (int32_t i = 0; i < 40; ++i) {
        snprintf(names[i], sizeof names[i], "T%d", i);
        const paSetTypeIdFn setTypeId = +[](int32_t index) { TestPoint::s_typeId = index; };
        registrar.registerClass(names[i], codePoint, nullptr, nullptr, i == 7 ? setTypeId : nullptr);
    }
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar));
    RangeLog log(paStreamCoder::kModeWrite);
    paSerialiser s(&log, &marshaller, log.mode());
    TestPoint point;
    paMarshalObject* object = &point;
    EXPECT_TRUE(marshaller.serialiseTyped(s, &object));
    EXPECT_EQ(log.ranges, (std::vector<uint64_t>{40, uint64_t(1) << 32, uint64_t(1) << 32}));
}

// Indices a damaged block may carry: each fails the block, never indexes
// past the types.
TEST(Marshaller, DecodedIndexIsChecked)
{
    Harness h;
    g_harness = &h;
    const struct {
        uint64_t index;
        bool native;
        bool decodes;
    } cases[] = {
        {4, true, true},    // TestPoint
        {6, true, false},   // one past the types
        {511, true, false}, // inside the table, outside the types
        {~uint64_t(0), true, false},
        {0, true, false},   // AllMembers exists only in Lua
        {6, false, false},
        {5, false, false},  // TestPing has no Lua form
        {4, false, false},  // TestPoint's Lua form is no script's object: it travels natively
        {1, false, true},   // Leaf
    };
    for (const auto& c : cases) {
        RangeLog log(paStreamCoder::kModeRead);
        log.answers = {c.index};
        paSerialiser s(&log, &h.marshaller, log.mode());
        const int top = lua_gettop(h.L);
        bool ok;
        if (c.native) {
            paMarshalObject* object = nullptr;
            ok = h.marshaller.serialiseTypedCreate(s, &object);
            EXPECT_EQ(object != nullptr, c.decodes) << c.index;
            paReleasable::destroy(object);
        } else {
            ok = h.marshaller.serialiseLuaObject(s);
            EXPECT_EQ(lua_gettop(h.L), top + (c.decodes ? 1 : 0)) << c.index;
            lua_settop(h.L, top);
        }
        EXPECT_EQ(ok, c.decodes) << c.index;
        EXPECT_EQ(log.isOk(), c.decodes) << c.index;
        EXPECT_EQ(log.ranges.front(), 6u);
    }
    g_harness = nullptr;
}

TEST(MarshallerDeathTest, WritingNullObjectIsFatal)
{
    CMarshallingRegistrar registrar;
    registrar.registerClass("A", codePoint, nullptr, nullptr, nullptr);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar));
    RangeLog log(paStreamCoder::kModeWrite);
    paSerialiser s(&log, &marshaller, log.mode());
    paMarshalObject* none = nullptr;
    EXPECT_EXIT(marshaller.serialiseTyped(s, &none), ::testing::ExitedWithCode(1), "presence flag");
}

TEST(Marshaller, MalformedDescriptionsFailTheBuild)
{
    const struct {
        const char* description;
        const char* error;
    } cases[] = {
        {"{Members = {ByIndex = {{name = 'a', __marshalling_type = 11}}}}", "member code from 0 to 10"},
        {"{Members = {ByIndex = {{name = 'a', __marshalling_type = 1.5}}}}", "member code from 0 to 10"},
        {"{Members = {ByIndex = {{__marshalling_type = 1}}}}", "without a \"name\""},
        {"{Members = {ByIndex = {'a'}}}", "not a table"},
        {"{Members = {ByIndex = {{name = 'a', __marshalling_type = 6, instance_type = 'Nope'}}}}",
         "\"Nope\" is not a registered value type or class"},
        {"{Members = {ByIndex = {{name = 'a', __marshalling_type = 5}}}}", "no \"instance_type\""},
        {"{Members = {ByIndex = {{name = 'a', __marshalling_type = 8}}}}", "not a table"},
        {"{__ctype = 'Nope', Members = {ByIndex = {}}}", "not a registered base class"},
        {"{}", "no \"Members\""},
        {"(function() local d = {name = 'a', __marshalling_type = 4} d.encapsulated_type = d "
         "return {Members = {ByIndex = {d}}} end)()",
         "nested deeper than 32"},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_EQ(tvtest::runLua(h.L, std::string("registrar:bind('Bad', ") + c.description + ")"), "");
        EXPECT_FALSE(h.marshaller.build(h.L, &h.registrar)) << c.description;
        EXPECT_NE(std::string(h.marshaller.lastError()).find(c.error), std::string::npos)
            << c.description << ": " << h.marshaller.lastError();
        EXPECT_EQ(h.marshaller.typeCount(), 0);
    }
}

TEST(Marshaller, AtMost512Types)
{
    CMarshallingRegistrar registrar;
    for (int32_t i = 0; i < 513; ++i) {
        char name[8];
        snprintf(name, sizeof name, "T%d", i);
        registrar.registerMessageType(name, codePing, nullptr);
        CMarshaller marshaller;
        const bool built = marshaller.build(nullptr, &registrar);
        if (i == 511 || i == 512) {
            EXPECT_EQ(built, i == 511);
            EXPECT_EQ(marshaller.typeCount(), i == 511 ? 512 : 0);
        }
    }
}

TEST(MarshallerScripting, EveryMemberCode)
{
    Harness h;
    g_harness = &h;
    lua_register(h.L, "roundTrip", luaRoundTrip);
    lua_register(h.L, "ranges", luaRanges);
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../engine/panet/marshal/marshaller.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(tvtest::runLua(h.L, text.str(), "@marshaller.lua"), "");

    // Map keys are written in ascending byte order.
    RangeLog log(paStreamCoder::kModeWrite);
    EXPECT_EQ(tvtest::runLua(h.L, R"(
        Scores = {Members = {ByIndex = {{name = "s", __marshalling_type = 9,
            encapsulated_type = {name = "v", __marshalling_type = 7}}}}}
        registrar:bind("Scores", Scores)
        scores = setmetatable({s = {beta = true, alpha = false, gamma = true, ["\255"] = true, B = true}},
            {__index = Scores}))"),
              "");
    ASSERT_TRUE(h.marshaller.build(h.L, &h.registrar));
    EXPECT_EQ(tvtest::evalLua(h.L, "scores.__type_id"), "4"); // bound types come first
    lua_getglobal(h.L, "scores");
    {
        paSerialiser s(&log, &h.marshaller, log.mode());
        EXPECT_TRUE(h.marshaller.serialiseLuaObject(s)) << h.marshaller.lastError();
    }
    lua_settop(h.L, 0);
    EXPECT_EQ(log.text, "Balphabetagamma\xFF");
    g_harness = nullptr;
}

// Two registrars with different types, in different orders, in one process:
// each marshaller codes every class it was given by its own numbering,
// whichever was built last, and refuses a class it was not given instead of
// coding it with the coder its index has elsewhere.
struct RegistrarsRow {
    const char* name;
    // A type the object carries, which the marshaller must also have.
    const char* carries;
    std::function<paMarshalObject*()> make;
    // The decoded object equals the one make gives.
    std::function<void(const paMarshalObject*)> check;
};

paPackage* registrarsPackage(EPackageKind kind)
{
    CRequestList* list = new CRequestList();
    list->add(new kuSetWriteStateRequest(7, true));
    paPackage* package = paPackageFactory(kind).create(list, Time{9'000'000}, 1, false);
    package->sequenceNumber = 12;
    return package;
}

bool registrarsHasType(const CMarshaller& marshaller, const char* name)
{
    for (int32_t i = 0; i < marshaller.typeCount(); ++i)
        if (marshaller.typeName(i) == paString::fromCString(name))
            return true;
    return false;
}

void registrarsPackages(CMarshallingRegistrar& registrar)
{
    CRequestList::registerType(registrar);
    paPackage::registerTypes(registrar);
}

TEST(MarshallerRegistrars, EachCodesItsClassesByItsOwnNumbering)
{
    const RegistrarsRow rows[] = {
        {"paTimeMessage", nullptr, [] { return new paTimeMessage(Time{-7}, Time{1 << 20}); },
         [](const paMarshalObject* o) {
             const auto* m = dynamic_cast<const paTimeMessage*>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->sendTime.microseconds, -7);
             EXPECT_EQ(m->masterTime.microseconds, 1 << 20);
         }},
        {"paSessionState", nullptr,
         [] {
             paSessionState* state = new paSessionState();
             state->stamp = {31, true};
             return state;
         },
         [](const paMarshalObject* o) {
             const auto* state = dynamic_cast<const paSessionState*>(o);
             ASSERT_NE(state, nullptr);
             EXPECT_TRUE(state->stamp.valid);
             EXPECT_EQ(state->stamp.value, 31);
         }},
        {"kuSetWriteStateRequest", nullptr, [] { return new kuSetWriteStateRequest(-4, true); },
         [](const paMarshalObject* o) {
             const auto* request = dynamic_cast<const kuSetWriteStateRequest*>(o);
             ASSERT_NE(request, nullptr);
             EXPECT_EQ(request->stampValue, -4);
         }},
        {"paSyncStringTableEntry", nullptr,
         [] {
             paSyncStringTableEntry* entry = new paSyncStringTableEntry();
             entry->position = 3;
             entry->text = paString::fromCString("long leg");
             return entry;
         },
         [](const paMarshalObject* o) {
             const auto* entry = dynamic_cast<const paSyncStringTableEntry*>(o);
             ASSERT_NE(entry, nullptr);
             EXPECT_EQ(entry->position, 3);
             EXPECT_EQ(entry->text, paString::fromCString("long leg"));
         }},
        // One class, two types: the kind picks the type.
        {"paSessionPackage", "kuSetWriteStateRequest", [] { return registrarsPackage(EPackageKind::Session); },
         [](const paMarshalObject* o) {
             const auto* package = dynamic_cast<const paPackage*>(o);
             ASSERT_NE(package, nullptr);
             EXPECT_EQ(package->kind(), EPackageKind::Session);
             EXPECT_EQ(package->sequenceNumber, 12);
         }},
        {"paSimulationPackage", "kuSetWriteStateRequest", [] { return registrarsPackage(EPackageKind::Simulation); },
         [](const paMarshalObject* o) {
             const auto* package = dynamic_cast<const paPackage*>(o);
             ASSERT_NE(package, nullptr);
             EXPECT_EQ(package->kind(), EPackageKind::Simulation);
             ASSERT_EQ(package->requestList()->count(), 1);
         }},
    };
    struct World {
        CMarshallingRegistrar registrar;
        CMarshaller marshaller;
    };
    // The first has no set-write-state request (its packages cannot carry
    // one); the second no time message.
    World first;
    World second;
    for (void (*registerType)(CMarshallingRegistrar&) :
         {paTimeMessage::registerType, paSessionState::registerType, paSyncStringTableEntry::registerType,
          registrarsPackages})
        registerType(first.registrar);
    for (void (*registerType)(CMarshallingRegistrar&) :
         {registrarsPackages, kuSetWriteStateRequest::registerType, paSyncStringTableEntry::registerType,
          paSessionState::registerType})
        registerType(second.registrar);

    World* const orders[2][2] = {{&first, &second}, {&second, &first}};
    for (World* const* order : orders) {
        for (int32_t i = 0; i < 2; ++i)
            ASSERT_TRUE(order[i]->marshaller.build(nullptr, &order[i]->registrar));
        for (World* w : {&first, &second}) {
            for (const RegistrarsRow& row : rows) {
                SCOPED_TRACE(std::string(row.name) + (w == &first ? " through the first" : " through the second") +
                             (order[1] == w ? ", built last" : ", built first"));
                const bool codes = registrarsHasType(w->marshaller, row.name) &&
                                   (!row.carries || registrarsHasType(w->marshaller, row.carries));
                paMarshalObject* original = row.make();
                const std::vector<uint8_t> block = requesttest::writeObject(w->marshaller, original);
                original->destroy();
                if (!codes) {
                    EXPECT_TRUE(block.empty());
                    continue;
                }
                ASSERT_FALSE(block.empty());
                paMarshalObject* decoded = requesttest::readObject(w->marshaller, block);
                ASSERT_NE(decoded, nullptr);
                row.check(decoded);
                decoded->destroy();
            }
        }
    }
}

// A class registered without a key is coded by its typeId, which another
// registrar's build may have set: an index whose entry belongs to a class
// with a key is refused rather than coded with that class's coder.
class RegistrarsKeylessObject final : public paMarshalObject {
public:
    static inline int32_t s_typeId = -1;
    int32_t typeId() const override { return s_typeId; }
};

TEST(MarshallerRegistrars, AnIndexFromAnotherBuildNeverPicksAKeyedClassesCoder)
{
    CMarshallingRegistrar registrar;
    paTimeMessage::registerType(registrar);
    registrar.registerMessageType("Keyless", codePing,
                                  [](int32_t index) { RegistrarsKeylessObject::s_typeId = index; });
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar));
    ASSERT_EQ(marshaller.typeName(0), paString::fromCString("paTimeMessage"));
    RegistrarsKeylessObject object;
    RegistrarsKeylessObject::s_typeId = 0; // as another registrar's build could leave it
    EXPECT_EQ(marshaller.typeIndexOf(object), -1);
    EXPECT_TRUE(requesttest::writeObject(marshaller, &object).empty());
}

TEST(MarshallerRegistrars, OneKeyUnderTwoNamesFailsTheBuild)
{
    static paMarshalTypeKey key;
    CMarshallingRegistrar registrar;
    registrar.registerMessageType("First", codePing, nullptr, &key);
    registrar.registerClass("Second", codePoint, nullptr, nullptr, nullptr, &key);
    CMarshaller marshaller;
    EXPECT_FALSE(marshaller.build(nullptr, &registrar));
    EXPECT_NE(std::string(marshaller.lastError()).find("Second and First are registered with one type key"),
              std::string::npos)
        << marshaller.lastError();
    EXPECT_EQ(marshaller.typeCount(), 0);
}

} // namespace
