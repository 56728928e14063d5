/*
 * Lets scripts fill and read back the list of strikes a batter may play. addStrike reads a script
 * table through StrikeTable into a zeroed local record and appends it after the last field has
 * been read; addShotDirection then finds a strike by shot name and gives it a best direction.
 * Scripts get strikes back as copies through iterStrikes, while the fielder prediction job writes
 * its results into the list entries themselves. Shot names and input timings are held as
 * permanent-name ids and become strings again when a script asks. A strike must be added before
 * its shot direction, because a direction for an unknown name is dropped.
 */
#include "game/fielding/batting/CBattingKnowledge.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

CBattingArea* CBattingKnowledge::findStrike(uint32_t shotName)
{
    // addStrike does not look for an existing shotName, so two strikes may share one; the lower
    // index wins here and the later one cannot be reached by name. The result points into the list
    // itself, so writes through it change the stored strike.
    const int32_t n = strikes.size();
    for (int32_t i = 0; i < n; ++i)
        if (strikes.entries[i].shotName == shotName)
            return &strikes.entries[i];
    return nullptr;
}

paLuaClassInfo g_CBattingAreaClassInfo;
paLuaClassInfo g_CBattingKnowledgeClassInfo;
paLuaClassInfo g_CFielderInfluenceMapConfigClassInfo;
// One registration function covers all three classes whose info objects are defined above.
PA_LUA_REGISTRATION(luaRegisterCBattingKnowledge, g_CBattingKnowledgeRegistration);

namespace {

using Area = CBattingArea;
using Knowledge = CBattingKnowledge;

// Table fields a script gives; lua_getfield may run a script's metamethod,
// but the record is argument 1, so it stays alive.
class StrikeTable {
public:
    // Keeps the state, the table's stack index and the method name without owning them, so the
    // object must not outlive the Lua call it serves. The method name prefixes the error messages
    // raised here.
    StrikeTable(lua_State* L, int index, const char* method) : m_L(L), m_index(index), m_method(method) {}

    // A bound value class (vec2, vec3, quat, Time, the enums): false when absent.
    template <class T>
    bool value(const char* field, T* out) const
    {
        const int top = push(field);
        if (lua_isnil(m_L, top))
            return pop(false);
        // check is given out as storage and may return either that storage or another object. The
        // copy is needed in the second case alone, and memcpy must not be given the same memory as
        // source and target.
        const paLuaClassInfo* info = paLuaClassOf<T>::info();
        const void* checked = info->check(m_L, info, top, out);
        if (checked != out)
            memcpy(static_cast<void*>(out), checked, sizeof(T));
        return pop(true);
    }
    bool number(const char* field, float* out) const
    {
        const int top = push(field);
        if (lua_isnil(m_L, top))
            return pop(false);
        // The exact type test also refuses numeric strings such as "5", which lua_tonumber would
        // otherwise convert.
        if (lua_type(m_L, top) != LUA_TNUMBER)
            luaL_error(m_L, "%s: %s must be a number", m_method, field);
        *out = float(lua_tonumber(m_L, top));
        return pop(true);
    }
    // A whole number in the 32-bit range (a wider one would not convert).
    bool integer(const char* field, int32_t* out) const
    {
        const int top = push(field);
        if (lua_isnil(m_L, top))
            return pop(false);
        // A value that is not a number becomes 0.5, which passes the range test but fails the
        // whole-number test (int32_t(0.5) is 0, not 0.5), so one error covers both cases.
        const double v = lua_type(m_L, top) == LUA_TNUMBER ? lua_tonumber(m_L, top) : 0.5;
        // The range is tested before the cast because converting an out-of-range double to int32_t
        // is undefined. Writing the test as a negated "inside" also catches NaN, for which both
        // comparisons are false.
        if (!(v >= -2147483648.0 && v <= 2147483647.0) || double(int32_t(v)) != v)
            luaL_error(m_L, "%s: %s must be a whole number in the 32-bit range", m_method, field);
        *out = int32_t(v);
        return pop(true);
    }
    bool name(const char* field, uint32_t* out) const
    {
        const int top = push(field);
        if (lua_isnil(m_L, top))
            return pop(false);
        if (lua_type(m_L, top) != LUA_TSTRING)
            luaL_error(m_L, "%s: %s must be a string", m_method, field);
        size_t length = 0;
        // The text belongs to the Lua string, which the stack slot keeps alive, so the id has to
        // be taken before the value is popped. The length is checked first because luaIdOf is
        // given it as an int32_t.
        const char* text = lua_tolstring(m_L, top, &length);
        if (length > size_t(INT32_MAX))
            luaL_error(m_L, "%s: %s is too long", m_method, field);
        *out = paPermanentNames::luaIdOf(m_L, text, int32_t(length));
        return pop(true);
    }
    // A missing required field: the Lua error names it as the record's
    // required-field message does.
    void require(bool present, const char* message) const
    {
        // luaL_error does not return, so code after a require call can rely on the field having
        // been read.
        if (!present)
            luaL_error(m_L, "%s: %s", m_method, message);
    }

private:
    int push(const char* field) const
    {
        // Leaves the field's value on top of the stack and returns its absolute index, which stays
        // right if a later check pushes more values. Each push is matched by one pop on the paths
        // that return; on an error Lua unwinds the stack itself.
        lua_getfield(m_L, m_index, field);
        return lua_gettop(m_L);
    }
    bool pop(bool result) const
    {
        // Hands the result through so that a reader can restore the stack and return in one
        // statement.
        lua_pop(m_L, 1);
        return result;
    }

    lua_State* m_L;
    int m_index;
    const char* m_method;
};

// Works on a local record and touches the list in the last statement, so a missing or mistyped
// field raises its error without leaving a half-filled strike behind.
void luaAddStrike(Knowledge& k, lua_State* L, paLuaTable table)
{
    const StrikeTable t(L, table.index(), "CBattingKnowledge.addStrike");
    Area a;
    memset(static_cast<void*>(&a), 0, sizeof a); // unset fields read as zero
    // Required fields are read in this order, and the first one missing decides the message. What
    // addStrike never reads, such as shotDirectionDetermined, stays zero, and the fielder
    // prediction job leaves a strike alone while that flag is zero.
    t.require(t.name("shotName", &a.shotName), "shotName required");
    t.require(t.value("lowDirection", &a.lowDirection), "direction required");
    t.require(t.value("highDirection", &a.highDirection), "direction required");
    t.require(t.number("minRange", &a.minRange), "minRange required");
    t.require(t.number("maxRange", &a.maxRange), "maxRange required");
    // A full list is reported before the optional fields are read, but after the required ones:
    // with 32 strikes present, a table lacking shotName still gets the shotName error.
    if (k.strikes.size() >= Knowledge::kStrikes)
        luaL_error(L, "CBattingKnowledge.addStrike: no room for another strike (%d at most)", Knowledge::kStrikes);

    // Results of the optional reads are ignored where zero is the wanted default; the reads that
    // test the result put another default in place. A field that is present with the wrong type is
    // still an error for numbers and names.
    t.value("intersectionPoint", &a.intersectionPoint);
    t.value("ballPositionAtConnectionTime", &a.ballPositionAtConnectionTime);
    t.value("intersectionVelocity", &a.intersectionVelocity);
    if (!t.value("batPositionVector", &a.batPositionVector))
        a.batPositionVector = vec3(0.0f, 0.343f, 0.041f);
    t.value("intersectionOrientation", &a.intersectionOrientation);
    t.value("intersectionAngularVelocity", &a.intersectionAngularVelocity);
    t.value("batNormal", &a.batNormal);
    // Time zero is an ordinary value, so a missing connection time is marked with -1 microseconds
    // instead of keeping the zero fill.
    if (!t.value("connectionTime", &a.connectionTime))
        a.connectionTime = Time::fromMicroseconds(-1);
    if (!t.name("inputTiming", &a.inputTiming))
        a.inputTiming = paPermanentNames::idOf("ideal");
    t.number("timingError", &a.timingError);
    t.number("lineInputError", &a.lineInputError);
    if (!t.value("connectionType", &a.connectionType))
        a.connectionType = CConnectionType_Connect;
    t.integer("gridIndex", &a.gridIndex);
    t.integer("randomSeed", &a.randomSeed);
    t.number("aggressiveAmount", &a.aggressiveAmount);
    t.number("defensiveAmount", &a.defensiveAmount);
    t.number("strengthBasedOnDesireAmount", &a.strengthBasedOnDesireAmount);
    t.value("edge", &a.edge); // zero: None
    t.number("edgeThickness", &a.edgeThickness);
    // Left to the zero fill, an absent quality would read as 0 rather than 1.
    if (!t.number("shotQuality", &a.shotQuality))
        a.shotQuality = 1.0f;
    // Must be set explicitly, since the zero fill would read as fielder id 0 instead of none.
    a.interceptingFielderId = 128;
    // A script's metamethod above may have filled the list meanwhile.
    if (k.strikes.size() >= Knowledge::kStrikes)
        luaL_error(L, "CBattingKnowledge.addStrike: no room for another strike (%d at most)", Knowledge::kStrikes);
    k.strikes.push(a);
}

// Both fields are read before the strike is looked up, so no pointer into the list is held while a
// script's metamethod may clear or extend it. An unknown shot name changes nothing and raises no
// error.
void luaAddShotDirection(Knowledge& k, lua_State* L, paLuaTable table)
{
    const StrikeTable t(L, table.index(), "CBattingKnowledge.addShotDirection");
    uint32_t name = 0;
    vec2 direction;
    t.require(t.name("shotName", &name), "shotName required");
    t.require(t.value("bestShotDirection", &direction), "direction required");
    if (CBattingArea* strike = k.findStrike(name)) {
        strike->bestShotDirection = direction;
        // Makes the bestShotDirection property present for scripts. It is separate from
        // shotDirectionDetermined, which the prediction job tests and this method does not set.
        strike->hasBestShotDirection = 1;
    }
}

int32_t countStrikes(const Knowledge& k) { return k.strikes.size(); }
void clearStrikes(Knowledge& k) { k.strikes.clear(); }

// Iteration by 1-based strike positions (-1 before the first and after the last).
int32_t nextStrike(const Knowledge& k, int32_t position)
{
    // With three strikes the calls run -1 to 1, 1 to 2, 2 to 3 and 3 to -1; an empty list gives -1
    // at once. The size is read on every step, so strikes appended during the loop are visited
    // too.
    if (position < 1)
        return k.strikes.size() > 0 ? 1 : -1;
    return position < k.strikes.size() ? position + 1 : -1;
}
// Expects a position that nextStrike returned; position 1 is entries[0]. Returning by value gives
// the script a copy, which later changes to the list do not reach.
Area strikeAt(Knowledge& k, int32_t position) { return k.strikes.entries[position - 1]; }

paLuaOptional<vec2> strikeBestShotDirection(const Area& a)
{
    // The second member says whether the value is present, so a direction that was never set is
    // not mistaken for the vector (0, 0).
    return {a.bestShotDirection, a.hasBestShotDirection != 0};
}
paLuaId strikeInterceptingFielderId(const Area& a) { return paLuaId{a.interceptingFielderId}; }
paString strikeShotName(const Area& a) { return paPermanentNames::stringOf(a.shotName); }
paString strikeInputTiming(const Area& a) { return paPermanentNames::stringOf(a.inputTiming); }

} // namespace

void luaRegisterCBattingKnowledge(paLuaTableScope& scope)
{
    // No constructor is passed, and the fields are read-only. The four plain properties are those
    // whose stored form differs from what scripts see: an optional direction, a fielder id and two
    // name ids. minRange and maxRange are not bound, although addStrike requires them.
    luaBeginValueClass<Area>(scope, "CBattingArea", 0, nullptr, false)
        .readOnlyField("intersectionPoint", &Area::intersectionPoint)
        .readOnlyField("ballPositionAtConnectionTime", &Area::ballPositionAtConnectionTime)
        .readOnlyField("intersectionVelocity", &Area::intersectionVelocity)
        .readOnlyField("batPositionVector", &Area::batPositionVector)
        .readOnlyField("intersectionOrientation", &Area::intersectionOrientation)
        .readOnlyField("intersectionAngularVelocity", &Area::intersectionAngularVelocity)
        .readOnlyField("lowDirection", &Area::lowDirection)
        .readOnlyField("highDirection", &Area::highDirection)
        .property("bestShotDirection", &strikeBestShotDirection)
        .readOnlyField("hotspotPosition", &Area::hotspotPosition)
        .readOnlyField("hotspotPositionWithError", &Area::hotspotPositionWithError)
        .readOnlyField("interceptionPosition", &Area::interceptionPosition)
        .readOnlyField("batNormal", &Area::batNormal)
        .property("interceptingFielderId", &strikeInterceptingFielderId)
        .readOnlyField("connectionTime", &Area::connectionTime)
        .property("inputTiming", &strikeInputTiming)
        .property("shotName", &strikeShotName)
        .readOnlyField("hotspotValue", &Area::hotspotValue)
        .readOnlyField("timeInAir", &Area::timeInAir)
        .readOnlyField("timeUntilReturn", &Area::timeUntilReturn)
        .readOnlyField("timingError", &Area::timingError)
        .readOnlyField("lineInputError", &Area::lineInputError)
        .readOnlyField("timeUntilInterception", &Area::timeUntilInterception)
        .readOnlyField("connectionType", &Area::connectionType)
        .readOnlyField("gridIndex", &Area::gridIndex)
        .readOnlyField("randomSeed", &Area::randomSeed)
        .readOnlyByteFlag<&Area::canBeCaught>("canBeCaught")
        .readOnlyByteFlag<&Area::shotDirectionDetermined>("shotDirectionDetermined")
        .readOnlyByteFlag<&Area::fielderPredictionComplete>("fielderPredictionComplete")
        .readOnlyByteFlag<&Area::interceptionInBounds>("interceptionInBounds")
        .readOnlyByteFlag<&Area::possibleSix>("possibleSix")
        .readOnlyByteFlag<&Area::possibleFour>("possibleFour")
        .readOnlyByteFlag<&Area::hitsOwnStumps>("hitsOwnStumps")
        .readOnlyField("collectorIndex", &Area::collectorIndex)
        .readOnlyField("aggressiveAmount", &Area::aggressiveAmount)
        .readOnlyField("defensiveAmount", &Area::defensiveAmount)
        .readOnlyField("strengthBasedOnDesireAmount", &Area::strengthBasedOnDesireAmount)
        .readOnlyField("edge", &Area::edge)
        .readOnlyField("edgeThickness", &Area::edgeThickness)
        .readOnlyField("shotQuality", &Area::shotQuality)
        .fetchSize();
    // Scripts can construct this class. The C++ constructor zeroes the record and sets the list's
    // capacity, which the list needs before strikes are pushed.
    luaBeginValueClass<Knowledge>(scope, "CBattingKnowledge", 0, luaConstructValue<Knowledge>)
        .method("addStrike", &luaAddStrike)
        .method("addShotDirection", &luaAddShotDirection)
        .property("strikeCount", &countStrikes)
        .iterator("iterStrikes", &nextStrike, &strikeAt)
        .method("clear", &clearStrikes)
        .assignment("copy")
        .fetchSize();
    // Both settings are writable and start unset, so a script has to assign strength and
    // referenceMethod before the record is used.
    luaBeginValueClass<CFielderInfluenceMapConfig>(scope, "CFielderInfluenceMapConfig")
        .field("strength", &CFielderInfluenceMapConfig::strength)
        .field("referenceMethod", &CFielderInfluenceMapConfig::referenceMethod)
        .fetchSize();
}
