#pragma once
// A fresh Lua state with the bridge's registries and the test classes bound
// into the global table `native`, plus small helpers for running code.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

// ---- Test classes --------------------------------------------------------------

class CTestBase;
class CTestOther;
class CTestDerived;
class CTestArray;
class CTestHandle;
class CTestPlainHandle;
struct CTestVec;
struct CTestScore;
class CTestBag;
enum ETestColour : int32_t;
enum ETestShape : int32_t;
PA_LUA_CLASS(CTestBase, g_CTestBaseClassInfo);
PA_LUA_CLASS(CTestOther, g_CTestOtherClassInfo);
PA_LUA_CLASS(CTestDerived, g_CTestDerivedClassInfo);
PA_LUA_CLASS(CTestArray, g_CTestArrayClassInfo);
PA_LUA_CLASS(CTestHandle, g_CTestHandleClassInfo);
PA_LUA_CLASS(CTestPlainHandle, g_CTestPlainHandleClassInfo);
PA_LUA_VALUE_CLASS(CTestVec, g_CTestVecClassInfo);
PA_LUA_VALUE_CLASS(CTestScore, g_CTestScoreClassInfo);
PA_LUA_CLASS(CTestBag, g_CTestBagClassInfo);
PA_LUA_VALUE_CLASS(ETestColour, g_ETestColourClassInfo);
PA_LUA_VALUE_CLASS(ETestShape, g_ETestShapeClassInfo);

class CTestBase {
public:
    explicit CTestBase(int value = 0) : m_value(value) { ++s_live; }
    virtual ~CTestBase() { --s_live; }
    virtual const char* describe() const { return "base"; }

    int getValue() const { return m_value; }
    void setValue(int value) { m_value = value; }
    int add(int a, int b) { return int(uint32_t(m_value) + uint32_t(a) + uint32_t(b)); } // scripts pass any int: wraps
    const char* shadow() const { return "method"; }
    int shadowProperty() const { return 99; }
    paString echo(const paString& text) const { return text; }
    CTestBase* self() { return this; }

    static CTestBase* create(int value);
    static void destroy(CTestBase* object);

    int m_value;
    int32_t m_count = 0;
    static int s_live;
};

class CTestOther {
public:
    virtual ~CTestOther() = default;
    float getWeight() const { return m_weight; }
    void setWeight(float weight) { m_weight = weight; }
    float m_weight = 2.5f;
};

class CTestDerived : public CTestBase, public CTestOther {
public:
    explicit CTestDerived(int value = 0) : CTestBase(value) {}
    const char* describe() const override { return "derived"; }
    int derivedOnly() const { return m_value * 10; }
    static CTestDerived* createDerived(int value);
};

// A class with integer indexing and a property named "1".
class CTestArray {
public:
    int at(paLuaIndex i) const { return (i.value >= 0 && i.value < 4) ? m_items[i.value] : -1; }
    void put(paLuaIndex i, int v)
    {
        if (i.value >= 0 && i.value < 4)
            m_items[i.value] = v;
    }
    int m_items[4] = {10, 20, 30, 40};
    int m_one = 1;
};

// Reference-counted handle: weak until native code holds it.
class CTestHandle : public paLuaRefCountedHandle {
public:
    CTestHandle() : paLuaRefCountedHandle(this) { ++s_live; }
    ~CTestHandle() override
    {
        --s_live;
        ++s_destroyed;
        if (deadFlag)
            *deadFlag = true;
    }
    bool* deadFlag = nullptr;
    PA_LUA_HANDLE_CLASS_TABLE(g_CTestHandleClassInfo)
    int ping() const { return 7; }
    static int s_live;
    static int s_destroyed;
};

// Plain handle: strong from the start.
class CTestPlainHandle : public paLuaObjectHandle {
public:
    CTestPlainHandle() : paLuaObjectHandle(this) { ++s_live; }
    ~CTestPlainHandle() override { --s_live; }
    PA_LUA_HANDLE_CLASS_TABLE(g_CTestPlainHandleClassInfo)
    int ping() const { return 8; }
    static int s_live;
};

struct alignas(16) CTestVec {
    float x, y, z, w;
};

// The builder's short entries: comparisons, text, iteration, several results.
struct CTestScore {
    int32_t points;
    int32_t copies = 0; // counts the copies made by copyScore (values cross through it)
    bool operator==(const CTestScore& o) const { return points == o.points; }
    bool operator<(const CTestScore& o) const { return points < o.points; }
    bool operator<=(const CTestScore& o) const { return points <= o.points; }
    // Scripts may pass any int32: the arithmetic wraps, and dividing by zero gives zero.
    static int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
    CTestScore operator+(const CTestScore& o) const { return CTestScore{wrap(int64_t(points) + o.points)}; }
    CTestScore operator-(const CTestScore& o) const { return CTestScore{wrap(int64_t(points) - o.points)}; }
    CTestScore operator-() const { return CTestScore{wrap(-int64_t(points))}; }
    CTestScore operator*(int32_t n) const { return CTestScore{wrap(int64_t(points) * n)}; }
    CTestScore operator/(int32_t n) const { return CTestScore{n == 0 ? 0 : wrap(int64_t(points) / n)}; }
};

// Up to four items; ids 0 to 127 of the items are members, by position.
class CTestBag {
public:
    static constexpr int32_t kTextCapacity = 12;
    void add(int32_t item)
    {
        if (count < 4)
            items[count++] = item;
    }
    int32_t nextPosition(int32_t previous) const
    {
        return previous + 1 >= 0 && previous + 1 < count ? previous + 1 : -1;
    }
    int32_t itemAt(int32_t position) const { return items[position]; }
    // "<item>" for each item, cut at kTextCapacity characters.
    void toText(paFixedString* text) const;
    // The smallest and largest item, or nothing when empty.
    paLuaOptional<std::tuple<int32_t, int32_t>> bounds() const;

    int32_t items[4] = {};
    int32_t count = 0;
};

enum ETestColour : int32_t { Red = 0, Green = 1, Blue = 5 };
enum ETestShape : int32_t { Circle = 0, Square = 1 };


// Lua types seen by the last CTestVec constructor for its three arguments.
extern int g_lastVecArgumentTypes[3];

// Binds the core classes (math values, string list, ring buffer) into the
// namespace table of the scope.
void registerCoreClasses(paLuaTableScope& scope);
// Binds every test class, and the core classes, into the namespace table of the scope.
void registerTestClasses(paLuaTableScope& scope);

// ---- Fixture ---------------------------------------------------------------------

class LuaFixture : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override;
    void SetUp() override;

    // Runs a chunk; returns "" on success, else the error message.
    std::string run(const std::string& code);
    // Runs a chunk that must succeed.
    void ok(const std::string& code);
    // Runs a chunk that must fail; returns the message.
    std::string fails(const std::string& code);
    // A full collection (finalisers run).
    void fullGc();
};
