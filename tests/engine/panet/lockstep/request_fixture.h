#pragma once
// Requests for tests of request lists, packages and the session records: a
// test request with a value and a time (coded against the time context), a
// registrar holding every type of the lock-step layer, and block helpers over
// the real range coder.
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/lockstep/requests/CDeferredRequest.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/lockstep/requests/kuSetWriteStateRequest.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/lockstep/state/paSessionState.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/lockstep/state/paSyncStringTable.h"
#include "engine/panet/lockstep/state/paSyncStringTableEntry.h"
#include "tests/support/marshal_blocks.h"
#include "engine/panet/lockstep/clock/paTimeMessage.h"
#include "engine/panet/lockstep/paWelcomeMessage.h"
#include "engine/panet/codec/paValueCoders.h"
#include "tests/support/value_coder_double.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace requesttest {

class TestRequest;

} // namespace requesttest

PA_LUA_CLASS(requesttest::TestRequest, g_TestRequestClassInfo);
inline paLuaClassInfo g_TestRequestClassInfo;

namespace requesttest {

// A request that scripts make: TestRequest(value). It accepts a state when
// its value is not negative; applying it adds the value to the state's stamp.
class TestRequest final : public CRequest {
public:
    static inline int32_t s_typeId = -1;
    static inline paMarshalTypeKey s_typeKey;
    static inline int32_t s_live = 0;
    // The values of destroyed requests, in order.
    static inline std::vector<int32_t> s_destroyed;

    explicit TestRequest(int32_t value = 0) : value(value) { ++s_live; }
    ~TestRequest() override
    {
        --s_live;
        s_destroyed.push_back(value);
    }

    int32_t typeId() const override { return s_typeId; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }
    paString typeName() const override { return paString::fromCString("TestRequest"); }
    const paLuaClassInfo* getClassInfo() const override { return &g_TestRequestClassInfo; }
    bool accepts(Time, StateRef) override { return value >= 0; }
    void apply(Time, StateRef state, bool& writeRequested) override
    {
        if (state.sessionState)
            state.sessionState->stamp.value += value;
        writeRequested = writeRequested || value == 99;
    }

    int32_t value;
    Time when;

    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        if (s.isReading())
            *object = new TestRequest();
        TestRequest* request = static_cast<TestRequest*>(*object);
        serialiseInt32(s, &request->value);
        serialiseInt64Delta(s, &request->when.microseconds);
        return s.isOk();
    }
};

inline void luaRegisterTestRequest(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRequestRegistration);
    luaBeginClass<TestRequest, CRequest>(scope, "TestRequest")
        .handleConstructor<int32_t>()
        .field("value", &TestRequest::value);
}

// Every type of the lock-step layer, and the test request.
inline void registerTypes(CMarshallingRegistrar& registrar)
{
    CDeferredRequest::registerType(registrar);
    CRequestList::registerType(registrar);
    registrar.registerMessageType("TestRequest", TestRequest::serialise,
                                  [](int32_t index) { TestRequest::s_typeId = index; }, &TestRequest::s_typeKey);
    paTimeMessage::registerType(registrar);
    paPackage::registerTypes(registrar);
    kuSetWriteStateRequest::registerType(registrar);
    paSessionState::registerType(registrar);
    paSolidSessionState::registerType(registrar);
    paSyncStringTable::registerType(registrar);
    paSyncStringTableEntry::registerType(registrar);
    paWelcomeMessage::registerType(registrar);
}

// Writes nothing: it logs every value with its range, since the exact ranges
// are the wire format.
class ValueLog final : public tvtest::ValueCoderDouble {
public:
    ValueLog() : ValueCoderDouble(kModeWrite) {}
    struct Coded {
        uint64_t value;
        uint64_t n;
        bool operator==(const Coded& o) const { return value == o.value && n == o.n; }
    };
    void codeValue(uint64_t* value, uint64_t n) override
    {
        if (*value >= n)
            failed = true;
        values.push_back({*value, n});
    }
    void codeString(paString*, const paString*) override {}
    int32_t size() const override { return int32_t(values.size()); }

    // Where the run of coded values starts, or -1.
    int64_t find(const std::vector<Coded>& run) const
    {
        for (size_t i = 0; i + run.size() <= values.size(); ++i)
            if (std::equal(run.begin(), run.end(), values.begin() + int64_t(i)))
                return int64_t(i);
        return -1;
    }

    std::vector<Coded> values;
};

// A marshaller over every type above, without Lua types.
struct Types {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Types()
    {
        registerTypes(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("request fixture: %s", marshaller.lastError());
    }
};

using tvtest::readObject;
using tvtest::writeObject;

} // namespace requesttest
