#include "lua_test_support.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/containers/CRingBuffer.h"
#include "engine/core/text/CStringList.h"
#include "engine/core/time/CTimer.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/geometry/C2DRange.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/scalar/CLinearRegression.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/paCone.h"
#include "engine/core/base/paDebugBreak.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

paLuaClassInfo g_CTestBaseClassInfo;
paLuaClassInfo g_CTestOtherClassInfo;
paLuaClassInfo g_CTestDerivedClassInfo;
paLuaClassInfo g_CTestArrayClassInfo;
paLuaClassInfo g_CTestHandleClassInfo;
paLuaClassInfo g_CTestPlainHandleClassInfo;
paLuaClassInfo g_CTestVecClassInfo;
paLuaClassInfo g_CTestScoreClassInfo;
paLuaClassInfo g_CTestBagClassInfo;
paLuaClassInfo g_ETestColourClassInfo;
paLuaClassInfo g_ETestShapeClassInfo;

int CTestBase::s_live = 0;
int CTestHandle::s_live = 0;
int CTestHandle::s_destroyed = 0;
int CTestPlainHandle::s_live = 0;
int g_lastVecArgumentTypes[3];

CTestBase* CTestBase::create(int value) { return new (paAlloc(sizeof(CTestBase))) CTestBase(value); }

void CTestBase::destroy(CTestBase* object)
{
    object->~CTestBase();
    paFree(object);
}

CTestDerived* CTestDerived::createDerived(int value)
{
    return new (paAlloc(sizeof(CTestDerived))) CTestDerived(value);
}

void CTestBag::toText(paFixedString* text) const
{
    for (int32_t i = 0; i < count; ++i) {
        char item[16];
        snprintf(item, sizeof item, "<%d>", items[i]);
        text->append(item);
    }
}

paLuaOptional<std::tuple<int32_t, int32_t>> CTestBag::bounds() const
{
    paLuaOptional<std::tuple<int32_t, int32_t>> result;
    for (int32_t i = 0; i < count; ++i) {
        auto& [low, high] = result.value;
        low = result.present && low < items[i] ? low : items[i];
        high = result.present && high > items[i] ? high : items[i];
        result.present = true;
    }
    return result;
}

namespace {
CTestArray s_array;

// Several results: the points, their double and the score's text, in order.
std::tuple<int32_t, double, paString> scoreParts(const CTestScore& s)
{
    return {s.points, s.points * 2.0, paString::fromCString(s.points < 0 ? "negative" : "positive")};
}
// Text written into a caller buffer: "score <points>" (cut to the capacity).
int32_t scoreText(char* out, int32_t capacity, const CTestScore& s)
{
    return int32_t(snprintf(out, size_t(capacity), "score %d", s.points));
}
void copyScore(CTestScore* out, const CTestScore& in) { *out = CTestScore{in.points, in.copies + 1}; }
const char* scoreWatch(const CTestScore& s) { return s.points < 0 ? "watch: negative" : "watch: positive"; }
// iter of a bag's item ids: ids of the items that are 0 to 127, by value.
paLuaId nextItemId(const CTestBag& bag, paLuaId previous)
{
    int32_t best = 128;
    for (int32_t i = 0; i < bag.count; ++i) {
        const int32_t item = bag.items[i];
        if (item >= 0 && item < 128 && (previous.value == 128 || item > previous.value) && item < best)
            best = item;
    }
    return paLuaId{uint8_t(best)};
}
std::tuple<int32_t, const char*> itemIdParts(CTestBag*, paLuaId id) { return {id.value * 10, "id"}; }
// A result and what is written through the last parameter (paLuaWithOut).
int32_t halve(int32_t value, int32_t* remainder)
{
    *remainder = value % 2;
    return value / 2;
}
// Full-width integers: the value as given, or a range error naming it.
paLuaInteger integerInRange(lua_State* L, paLuaInteger value)
{
    if (value.value < 0 || value.value > 1000) {
        char message[64];
        snprintf(message, sizeof message, "value %lld is outside 0 to 1000", static_cast<long long>(value.value));
        luaL_error(L, "%s", message);
    }
    return value;
}
// Held references: the registry slot of the value, released after the call.
int32_t refSlot(const paLuaRef& ref, int32_t) { return ref.ref(); }


// CTestVec(x, y, z): missing arguments arrive as nil and read as 0.
void constructVec(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    currentLuaState = L;
    CTestVec* v = static_cast<CTestVec*>(storage);
    float* parts[3] = {&v->x, &v->y, &v->z};
    for (int i = 0; i < 3; ++i) {
        g_lastVecArgumentTypes[i] = lua_type(L, 2 + i);
        *parts[i] = float(lua_tonumber(L, 2 + i));
    }
    v->w = 0.0f;
}

int colourToInt(ETestColour colour) { return int(colour); }
ETestColour colourFromInt(int value) { return ETestColour(value); }
const char* shapeName(ETestShape shape) { return shape == Circle ? "circle" : "square"; }
paLuaId idRoundTrip(paLuaId id) { return id; }
int idToNumber(paLuaId id) { return id.value; }
paLuaIndex indexRoundTrip(paLuaIndex index) { return index; }
int indexToNative(paLuaIndex index) { return index.value; }
paLuaOptional<int32_t> optionalInt(paLuaOptional<int32_t> value) { return value; }
int64_t largeIntTimesTwo(int64_t value) { return int64_t(uint64_t(value) * 2); }
int64_t largeIntFromWords(uint32_t low, uint32_t high) { return int64_t(uint64_t(low) | (uint64_t(high) << 32)); }
paString stringRoundTrip(paString text) { return text; }
int stringLength(const paString& text) { return text.length(); }
int stringAndNumber(paString text, int n) { return text.length() + n; }
CTestBase* baseAsBase(CTestDerived* derived) { return derived; }
CTestOther* derivedAsOther(CTestDerived* derived) { return derived; }
// Each script starts from a fresh array, so repeated runs see the same values.
CTestArray* getArray()
{
    s_array = CTestArray();
    return &s_array;
}
CTestHandle* s_lastHandle;
CTestPlainHandle* s_lastPlain;
CTestHandle* newHandle() { return s_lastHandle = new CTestHandle(); }
CTestPlainHandle* newPlainHandle() { return s_lastPlain = new CTestPlainHandle(); }
CTestHandle* lastHandle() { return s_lastHandle; }
CTestPlainHandle* lastPlain() { return s_lastPlain; }
void destroyPlainHandle(CTestPlainHandle* handle) { delete handle; }
void destroyHandle(CTestHandle* handle) { delete handle; }
void holdHandle(CTestHandle* handle) { handle->hold(); }
void dropHandle(CTestHandle* handle) { handle->drop(); }
int handleLive() { return CTestHandle::s_live; }
int handleDestroyed() { return CTestHandle::s_destroyed; }
int refSlotsInUse() { return luaRefSlotsInUse(); }
int sharedSlotsInUse() { return luaSharedSlotsInUse(); }
int baseLive() { return CTestBase::s_live; }
double weightOf(CTestOther& other) { return other.m_weight; }
void fullGc(lua_State* L) { lua_gc(L, LUA_GCCOLLECT, 0); }
int currentStateIsCaller(lua_State* L) { return currentLuaState == L; }
CTestVec vecScaled(const CTestVec& v, float s) { return CTestVec{v.x * s, v.y * s, v.z * s, v.w * s}; }
float vecSum(CTestVec v) { return v.x + v.y + v.z + v.w; }
void setPointer(CTestVec* v, float x) { v->x = x; }
CBitMask64 mask64(uint32_t low, uint32_t high) { return CBitMask64{uint64_t(low) | (uint64_t(high) << 32)}; }
CBitMask32 mask32(uint32_t bits) { return CBitMask32{bits}; }
CBitMask16 mask16(uint32_t bits) { return CBitMask16{uint16_t(bits)}; }
CBitMask8 mask8(uint32_t bits) { return CBitMask8{uint8_t(bits)}; }

bool takeDebugBreak() { return takeDebugBreakRequest(); }

int getUserdataWords(lua_State* L)
{
    void* const* words = static_cast<void* const*>(lua_touserdata(L, 1));
    lua_pushnumber(L, double(reinterpret_cast<uintptr_t>(words[0]) & 0xFFFFFFFFu));
    lua_pushnumber(L, double(reinterpret_cast<uintptr_t>(words[0]) % 16));
    return 2;
}
}

void registerCoreClasses(paLuaTableScope& scope)
{
    // The registration root calls these (the scalar functions twice); the
    // ones on the registration list run directly here, since the list runs
    // each registration once per process and every test has its own state.
    luaRegisterVec2(scope);
    luaRegisterVec3(scope);
    luaRegisterVec4(scope);
    luaRegisterQuat(scope);
    luaRegisterFrame(scope);
    luaRegisterCRange(scope);
    luaRegisterC2DRange(scope);
    luaRegisterCRectangle(scope);
    luaRegisterCEllipse(scope);
    luaRegisterCone(scope);
    luaRegisterScalarMath(scope);
    luaRegisterScalarMath(scope);
    luaRegisterCLinearRegression(scope);
    luaRegisterCStringList(scope);
    luaRegisterCRingBuffer(scope);
    luaRegisterCJobManager(scope);
    luaRegisterCIdListBase(scope);
    luaRegisterCIdManager(scope);
    luaRegisterCIdSet(scope);
    luaRegisterCIdPool(scope);
    luaRegisterCDataBuffer(scope);
}

void registerTestClasses(paLuaTableScope& scope)
{
    luaRegisterLargeInt(scope);
    luaRegisterBitMasks(scope);
    luaRegisterTime(scope);
    luaRegisterCTimer(scope);
    registerCoreClasses(scope);

    luaBeginClass<CTestBase>(scope, "CTestBase")
        .method("getValue", &CTestBase::getValue)
        .method("setValue", &CTestBase::setValue)
        .method("add", &CTestBase::add)
        .method("describe", &CTestBase::describe)
        .method("shadow", &CTestBase::shadow)
        .property("shadow", &CTestBase::shadowProperty)
        .method("echo", &CTestBase::echo)
        .method("self", &CTestBase::self)
        .property("value", &CTestBase::getValue, &CTestBase::setValue)
        .field("count", &CTestBase::m_count)
        .readOnlyField("fixed", &CTestBase::m_value)
        .function("create", &CTestBase::create)
        .function("destroy", &CTestBase::destroy)
        .registerVtable();

    luaBeginClass<CTestOther>(scope, "CTestOther")
        .method("getWeight", &CTestOther::getWeight)
        .property("weight", &CTestOther::getWeight, &CTestOther::setWeight);

    luaBeginClass<CTestDerived, CTestBase>(scope, "CTestDerived")
        .addBase<CTestOther>()
        .method("derivedOnly", &CTestDerived::derivedOnly)
        .function("createDerived", &CTestDerived::createDerived)
        .registerVtable();

    luaBeginClass<CTestArray>(scope, "CTestArray")
        .arrayGet(&CTestArray::at)
        .arraySet(&CTestArray::put)
        .field("1", &CTestArray::m_one);

    luaBeginClass<CTestHandle>(scope, "CTestHandle").handleConstructor<>().method("ping", &CTestHandle::ping);
    luaBeginClass<CTestPlainHandle>(scope, "CTestPlainHandle").method("ping", &CTestPlainHandle::ping);

    luaBeginValueClass<CTestScore>(scope, "CTestScore", 1, luaConstructValue<CTestScore, int32_t>)
        .copiedBy<&copyScore>()
        .field("points", &CTestScore::points)
        .readOnlyField("copies", &CTestScore::copies)
        .method("parts", &scoreParts)
        .comparisons()
        .arithmetic()
        .negation()
        .scaling<int32_t>()
        .toString<8>(&scoreText)
        .toWatch(&scoreWatch);

    luaBeginClass<CTestBag>(scope, "CTestBag")
        .ownedConstructor<>()
        .method({"add", "push", "append"}, &CTestBag::add)
        .method("bounds", &CTestBag::bounds)
        .iterator("iter", &CTestBag::nextPosition, &CTestBag::itemAt)
        .iterator("ids", &nextItemId, &itemIdParts)
        .text<CTestBag::kTextCapacity>(&CTestBag::toText);

    luaBeginValueClass<CTestVec>(scope, "CTestVec", 3, constructVec)
        .field("x", &CTestVec::x)
        .field("y", &CTestVec::y)
        .field("z", &CTestVec::z);

    lua_State* L = scope.state();
    paLuaEnumBuilder colour;
    luaBeginEnum(L, colour, &g_ETestColourClassInfo, "ETestColour");
    colour.addValue(Red, "Red").addValue(Green, "Green").addValue(Blue, "Blue").setCount(3);
    colour.close();
    paLuaEnumBuilder shape;
    luaBeginEnum(L, shape, &g_ETestShapeClassInfo, "ETestShape");
    shape.addValue(Circle, "Circle").addValue(Square, "Square");
    shape.close();

    scope.setFunction(luaNativeCreateClassMetatable, "createClassMetatable")
        .setFunction(luaNativePushMetaIndexLua, "pushMetaIndexLua")
        .setFunction(luaNativePushMetaNewIndexLua, "pushMetaNewIndexLua");

    // Helpers for the scripts: native.test.*
    paLuaTableScope test = scope.openSubTable("test");
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(colourToInt), PA_LUA_FUNCTION(colourFromInt), PA_LUA_FUNCTION(shapeName),
        PA_LUA_FUNCTION(idRoundTrip), PA_LUA_FUNCTION(idToNumber), PA_LUA_FUNCTION(indexRoundTrip),
        PA_LUA_FUNCTION(indexToNative), PA_LUA_FUNCTION(optionalInt), PA_LUA_FUNCTION(largeIntTimesTwo),
        PA_LUA_FUNCTION(largeIntFromWords), PA_LUA_FUNCTION(stringRoundTrip), PA_LUA_FUNCTION(stringLength),
        PA_LUA_FUNCTION(stringAndNumber), PA_LUA_FUNCTION(baseAsBase), PA_LUA_FUNCTION(derivedAsOther),
        PA_LUA_FUNCTION(getArray), PA_LUA_FUNCTION(newHandle), PA_LUA_FUNCTION(newPlainHandle),
        PA_LUA_FUNCTION(lastHandle), PA_LUA_FUNCTION(lastPlain), PA_LUA_FUNCTION(destroyPlainHandle),
        PA_LUA_FUNCTION(destroyHandle), PA_LUA_FUNCTION(holdHandle), PA_LUA_FUNCTION(dropHandle),
        PA_LUA_FUNCTION(handleLive), PA_LUA_FUNCTION(handleDestroyed), PA_LUA_FUNCTION(refSlotsInUse),
        PA_LUA_FUNCTION(sharedSlotsInUse), PA_LUA_FUNCTION(baseLive), PA_LUA_FUNCTION(weightOf),
        PA_LUA_FUNCTION(fullGc), PA_LUA_FUNCTION(currentStateIsCaller), PA_LUA_FUNCTION(vecScaled),
        PA_LUA_FUNCTION(vecSum), PA_LUA_FUNCTION(setPointer), PA_LUA_FUNCTION(mask64), PA_LUA_FUNCTION(mask32),
        PA_LUA_FUNCTION(mask16), PA_LUA_FUNCTION(mask8), PA_LUA_FUNCTION(takeDebugBreak),
        luaFunctionEntry("halve", paLuaWithOut<&halve>), PA_LUA_FUNCTION(integerInRange), PA_LUA_FUNCTION(refSlot),
    };
    luaAddFunctions(test, functions);
    test.setFunction(getUserdataWords, "userdataWords");
}

// ---- Fixture ---------------------------------------------------------------------

void LuaFixture::registerClasses(paLuaTableScope& scope) { registerTestClasses(scope); }

void LuaFixture::SetUp()
{
    LuaStateTest::SetUp();
    ASSERT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
}

std::string LuaFixture::run(const std::string& code)
{
    return tvtest::runLua(L, code);
}

void LuaFixture::ok(const std::string& code)
{
    const std::string error = run(code);
    EXPECT_EQ(error, "") << code;
}

std::string LuaFixture::fails(const std::string& code)
{
    const std::string error = run(code);
    EXPECT_NE(error, "") << code;
    return error;
}

void LuaFixture::fullGc() { lua_gc(L, LUA_GCCOLLECT, 0); }
