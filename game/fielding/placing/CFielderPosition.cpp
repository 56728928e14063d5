/*
 * Turns a position described by angle, kind of distance and per-bowler offsets into field
 * coordinates. The offsets sit in a small open-addressed table keyed by permanent-name id, which
 * setOffset fills and calculate reads for the current bowler type. calculate casts a ray from the
 * stumps at one end, measures where it leaves the infield and outfield shapes, and derives a
 * normal and a deep point from those distances. The Lua bindings at the end convert names to ids
 * and check tables before they change a position.
 */
#include "game/fielding/placing/CFielderPosition.h"

#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

struct BowlerTypeRow {
    const char* name;
    float depthOffset;
    bool pace;
};
// Names are matched whole, so each over or around the wicket variant needs its own row: "Medium"
// adds 4, while "MediumAroundWicket" adds 3.
constexpr BowlerTypeRow kBowlerTypes[] = {
    {"Fast", 5, true},          {"FastAroundWicket", 5, true},       {"FastOverWicket", 5, true},
    {"FastMedium", 5, true},    {"FastMediumAroundWicket", 4, true}, {"FastMediumOverWicket", 4, true},
    {"Medium", 4, true},        {"MediumAroundWicket", 3, true},     {"MediumOverWicket", 3, true},
    {"LegSpin", 3, false},      {"LegSpinAroundWicket", 2, false},   {"LegSpinOverWicket", 2, false},
    {"OffSpin", 2, false},      {"OffSpinAroundWicket", 2, false},   {"OffSpinOverWicket", 2, false},
};

// The crossing of F -> L nearest to F, or (0, 0) when there is none.
vec2 nearestCrossing(const vec2& from, const vec2* crossings, int32_t n)
{
    // A miss therefore measures as the distance from the stumps to the field's origin, not as
    // zero.
    if (n <= 0)
        return vec2(0.0f, 0.0f);
    vec2 best = crossings[0];
    for (int32_t i = 1; i < n; ++i)
        if (lengthSqr2(crossings[i] - from) < lengthSqr2(best - from))
            best = crossings[i];
    return best;
}

} // namespace

CBowlerTypeDepth bowlerTypeDepth(const char* name)
{
    // The null test must come first, as strcmp cannot take a null name.
    if (name)
        for (const BowlerTypeRow& row : kBowlerTypes)
            if (strcmp(row.name, name) == 0)
                return {row.depthOffset, row.pace};
    return {0.0f, false};
}

CFielderPosition::CFielderPosition()
{
    // Zero is a valid empty state: every slot has name 0, the count is 0 and the distance type is
    // Distance.
    memset(static_cast<void*>(this), 0, sizeof *this);
}

// The only way names leave the table. With no single removal, a probe chain never gets a hole that
// would hide a later name.
void CFielderPosition::clearOffsets()
{
    for (Offset& s : slots)
        s = Offset{0, vec2(0.0f, 0.0f)};
    count = 0;
}

bool CFielderPosition::setOffset(uint32_t name, vec2 value)
{
    if (name == 0)
        return false;
    // Linear probing from name % 13. Id 27 starts at slot 1; if id 14 is already there, it moves
    // on to slot 2.
    for (int32_t probe = int32_t(name % kSlots), steps = 0; steps < kSlots; probe = (probe + 1) % kSlots, ++steps) {
        if (slots[probe].name == name) {
            slots[probe].offset = value;
            return true;
        }
        if (slots[probe].name == 0) {
            // Reached only for a new name, so existing ones can still be updated when the table is
            // full. Stopping at 10 of 13 keeps empty slots, which end the search for an absent
            // name.
            if (count >= kMaxNames)
                return false;
            slots[probe] = Offset{name, value};
            ++count;
            return true;
        }
    }
    return false;
}

vec2 CFielderPosition::offset(uint32_t name, float scale) const
{
    if (name != 0)
        for (int32_t probe = int32_t(name % kSlots), steps = 0; steps < kSlots; probe = (probe + 1) % kSlots, ++steps) {
            if (slots[probe].name == name)
                return slots[probe].offset * scale;
            // An empty slot proves the name absent, because setOffset would have used it.
            if (slots[probe].name == 0)
                break;
        }
    return vec2(0.0f, 0.0f);
}

// Everything is worked out for a right-hander. Mirroring and the boundary correction come last,
// and the correction needs the mirrored points.
CFielderPositionResult CFielderPosition::calculate(const CFielderPositionArgs& args) const
{
    const vec2 s1(0.0f, -args.stumpDistance), s2(0.0f, args.stumpDistance);
    const vec2 f(0.0f, args.endSign * args.stumpDistance);
    // Rotation keeps the length, so referenceDirection must be a unit vector for distances along h
    // to be in world units.
    const vec2 h = rotateByAngle2(args.referenceDirection, angle);
    // The ray has to end beyond the outfield circle, or that crossing would not be found.
    const vec2 far = f + h * 1000.0f;
    vec2 crossings[2];
    // The crossing count is an argument, so the buffer is filled before nearestCrossing reads it.
    // The result is a copy, which lets the next two lines reuse the buffer.
    const vec2 x1 = nearestCrossing(f, crossings, lineSegmentVsCapsule(f, far, s1, s2, args.closeInfieldRadius, crossings));
    const vec2 x2 = nearestCrossing(f, crossings, lineSegmentVsCapsule(f, far, s1, s2, args.infieldRadius, crossings));
    const vec2 x3 = nearestCrossing(f, crossings, lineSegmentVsCircle(f, far, vec2(0.0f, 0.0f), args.outfieldRadius, crossings));
    const float d1 = length2(f - x1), d2 = length2(f - x2), d3 = length2(f - x3);

    const CBowlerTypeDepth depth = bowlerTypeDepth(args.bowlerType);
    float first = 0.0f, second = 0.0f, yScale = 1.0f;
    switch (distanceType) {
    case CFielderDistanceType_Distance:
        first = distance;
        second = distance + depth.depthOffset;
        break;
    case CFielderDistanceType_SillyDistance:
        // Leaves second at 0, so this type reports no deep position.
        first = distance;
        break;
    case CFielderDistanceType_WicketKeeperDistance:
    case CFielderDistanceType_SlipDistance:
        // These types stand at the stumps plus their offset, since first stays 0; pace only
        // stretches y.
        yScale = depth.pace ? args.paceScale : 1.0f;
        break;
    case CFielderDistanceType_InfieldToOutfieldRatio:
        // The distance is a fraction of the way from infield to outfield. With d2 = 30, d3 = 70
        // and a distance of 0.5, first is 50, and "Fast" makes second 55.
        first = d2 + (d3 - d2) * distance;
        second = first + depth.depthOffset;
        break;
    case CFielderDistanceType_CloseInfieldToInfieldRatio:
        // The same blend between the two inner shapes: d1 = 10, d2 = 30 and a distance of 0.25
        // give 15.
        first = d1 + (d2 - d1) * distance;
        second = first + depth.depthOffset;
        break;
    default: // gully, and bytes no writer makes
        break;
    }
    const vec2 p1 = f + h * first, p2 = f + h * second;
    // A null type becomes id 0, which offset answers with (0, 0).
    const uint32_t name = args.bowlerType ? paPermanentNames::findId(args.bowlerType, int32_t(strlen(args.bowlerType))) : 0;
    // The end sign flips both axes: an offset of (2, 1) becomes (-2, -1) at the other end.
    const vec2 off = offset(name, args.endSign);
    CFielderPositionResult r;
    // The scale covers the whole y, stumps included: stumps at 10, an offset of 5 and a scale of
    // 1.2 give 18.
    r.position = vec2(p1.x + off.x, (p1.y + off.y) * yScale);
    r.deepPosition = vec2(p2.x + off.x, (p2.y + off.y) * yScale);
    if (!args.rightHanded) {
        r.position.x = -r.position.x;
        r.deepPosition.x = -r.deepPosition.x;
    }
    if (args.boundary && distanceType == CFielderDistanceType_InfieldToOutfieldRatio) {
        const CEllipse& e = *args.boundary;
        const float ex = (r.deepPosition.x - e.pos.x) * e.invRadiusX;
        const float ez = (r.deepPosition.y - e.pos.y) * e.invRadiusY;
        vec2 a, b;
        // In these scaled coordinates the ellipse is the unit circle, so a sum above 1 means the
        // deep point is outside. Points inside are left alone.
        if (ex * ex + ez * ez > 1.0f && e.getChord(r.deepPosition, r.deepPosition, &a, &b)) {
            const vec2 onRope = lengthSqr2(a - r.position) < lengthSqr2(b - r.position) ? a : b;
            // Keeps the gap between the two points. With position 68, deep 73 and the rope at 70,
            // position becomes 65 and deep 70. It must run before deepPosition is overwritten.
            r.position = onRope - (r.deepPosition - r.position);
            r.deepPosition = onRope;
        }
    }
    // Tests second, not the point: deepPosition is filled in either way, so callers must check
    // this flag before using it.
    r.hasDeepPosition = second != 0.0f;
    return r;
}

paLuaClassInfo g_CFielderDistanceTypeClassInfo;
paLuaClassInfo g_CFielderPositionClassInfo;
paLuaClassInfo g_CInfluenceMapJobControlClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderPosition, g_CFielderPositionRegistration);

namespace {

using Position = CFielderPosition;

paLuaPushed offsetMapOf(const Position& p, lua_State* L)
{
    lua_createtable(L, 0, p.count);
    for (const Position::Offset& s : p.slots)
        if (s.name != 0) {
            lua_pushstring(L, paPermanentNames::textOf(s.name));
            luaPushValue(L, s.offset);
            lua_rawset(L, -3);
        }
    return paLuaPushed{1};
}

// Names go in sorted, so the slots never depend on the table's order.
void setOffsetMap(Position& p, lua_State* L, paLuaTable table)
{
    struct Pair {
        const char* name;
        vec2 offset;
    } pairs[Position::kMaxNames];
    int32_t n = 0;
    lua_pushnil(L);
    while (lua_next(L, table.index()) != 0) {
        // Requiring real strings also keeps lua_tostring below from converting a key in place,
        // which would upset lua_next.
        if (lua_type(L, -2) != LUA_TSTRING)
            luaL_error(L, "CFielderPosition.offsetMap: keys must be bowler type names");
        // Checked before pairs[n] is written, as the array holds exactly kMaxNames entries.
        if (n == Position::kMaxNames)
            luaL_error(L, "CFielderPosition.offsetMap: at most %d bowler types", Position::kMaxNames);
        const paLuaClassInfo* info = paLuaClassOf<vec2>::info();
        const void* v = info->check(L, info, lua_gettop(L), &pairs[n].offset);
        // check may return a pointer to storage other than the one passed in; the value is then
        // copied over.
        if (v != &pairs[n].offset)
            memcpy(&pairs[n].offset, v, sizeof(vec2));
        pairs[n].name = lua_tostring(L, -2); // the table keeps the key alive
        ++n;
        lua_pop(L, 1);
    }
    // Which slot a colliding name gets depends on insertion order, so sorting by text gives equal
    // maps equal slots.
    std::sort(pairs, pairs + n, [](const Pair& a, const Pair& b) { return strcmp(a.name, b.name) < 0; });
    // Cleared only after the whole table has been read, so an error in the loop above leaves the
    // old offsets in place.
    p.clearOffsets();
    for (int32_t i = 0; i < n; ++i)
        p.setOffset(paPermanentNames::luaIdOf(L, pairs[i].name), pairs[i].offset);
}

// Anything but a string, numbers included, counts as no bowler type and raises no error.
const char* bowlerTypeArg(lua_State* L, paLuaAny type)
{
    return lua_type(L, type.index) == LUA_TSTRING ? lua_tostring(L, type.index) : nullptr;
}

vec2 offsetLua(const Position& p, lua_State* L, paLuaAny, float scale, paLuaAny name)
{
    const char* text = bowlerTypeArg(L, name);
    return p.offset(text ? paPermanentNames::findId(text, int32_t(strlen(text))) : 0, scale);
}

std::tuple<vec2, vec2, bool> calculateLua(const Position& p, lua_State* L, float stumpDistance, float closeInfield,
                                         float infield, float outfield, paLuaAny bowlerType, paLuaAny, float endSign,
                                         bool rightHanded, vec2 reference, paLuaOptional<float> paceScale,
                                         paLuaOptional<CEllipse> boundary)
{
    // Filled by position, so the order must follow the members of CFielderPositionArgs. The two
    // left out keep their defaults.
    CFielderPositionArgs args{stumpDistance, closeInfield, infield, outfield, bowlerTypeArg(L, bowlerType),
                              endSign,       rightHanded,  reference};
    if (paceScale.present)
        args.paceScale = paceScale.value;
    if (boundary.present)
        args.boundary = &boundary.value;
    const CFielderPositionResult r = p.calculate(args);
    return {r.position, r.deepPosition, r.hasDeepPosition};
}

CFielderDistanceType distanceTypeOf(const Position& p) { return p.distanceType; }
void setDistanceType(Position& p, CFielderDistanceType t) { p.distanceType = t; }

} // namespace

void luaRegisterCFielderPosition(paLuaTableScope& scope)
{
    // Listed in enumerator order, since the index gives each name its value.
    static const char* const kNames[CFielderDistanceType_Count] = {
        "Distance",         "SillyDistance", "WicketKeeperDistance", "SlipDistance", "InfieldToOutfieldRatio",
        "CloseInfieldToInfieldRatio", "GullyDistance"};
    luaAddEnum(scope.state(), &g_CFielderDistanceTypeClassInfo, "CFielderDistanceType", kNames,
               CFielderDistanceType_Count);
    luaBeginValueClass<Position>(scope, "CFielderPosition", 0, luaConstructValue<Position>)
        .property("distanceType", &distanceTypeOf, &setDistanceType)
        .field("angle", &Position::angle)
        .field("distance", &Position::distance)
        .property("offsetMap", &offsetMapOf, &setOffsetMap)
        .method("offset", &offsetLua)
        .method("calculateFielderPosition", &calculateLua);
    luaBeginValueClass<CInfluenceMapJobControl>(scope, "CInfluenceMapJobControl")
        .byteFlag<&CInfluenceMapJobControl::update>("update")
        .field("lastUpdate", &CInfluenceMapJobControl::lastUpdate)
        .assignment("copy")
        .fetchSize();
}
