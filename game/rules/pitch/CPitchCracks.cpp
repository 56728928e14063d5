/*
 * Stores pitch cracks as polylines packed into one fixed vertex array, finds the crack nearest a
 * point, and keeps a separate record of how far each vertex has opened. A rebuild lays out the
 * shape; a query on it returns impact data whose offset and position refer to that packed array.
 * The state uses the same numbering when an impact opens a crack, and its values go back to the
 * shape either at once or step by step. The state holds no layout of its own, so it has meaning
 * only beside the shape it was filled from. The rest carries impact data through the marshaller
 * and binds the classes to Lua.
 */
#include "game/rules/pitch/CPitchCracks.h"

#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/physics/scene/CCollisionEvent.h"

#include <cmath>
#include <cstring>

namespace {

// Change indices count for ever: one from a peer or a save may already be
// the largest, and the next one wraps instead of overflowing.
void countChange(int32_t* index)
{
    *index = int32_t(uint32_t(*index) + 1u);
}

} // namespace

// ---- Impact data --------------------------------------------------------------

bool CPitchCrackImpactData::serialise(paSerialiser& s)
{
    // All three values pass through locals, so a read that fails part of the way leaves the object
    // as it was. Reading and writing share the same calls, which keeps the field order identical
    // in both directions.
    int32_t quads = crackQuadCount;
    int32_t offset = crackOffset;
    uint32_t bits = 0;
    memcpy(&bits, &closestVertex, 4);
    serialiseInt32(s, &quads);
    serialiseInt32(s, &offset);
    serialiseUInt32(s, &bits);
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        crackQuadCount = quads;
        crackOffset = offset;
        memcpy(&closestVertex, &bits, 4);
    }
    return true;
}

paString paPitchCrackImpactData::typeName()
{
    static const paString name = paString::makePermanent("paPitchCrackImpactData");
    return name;
}

bool paPitchCrackImpactData::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    lua_State* L = context.L;
    paSerialiser& s = *context.serialiser;
    if (s.isWriting()) {
        // Writing takes the value from the top of the Lua stack and leaves it there.
        const void* value = luaToClassInstance(L, &g_CPitchCrackImpactDataClassInfo, -1);
        if (!value)
            return paMarshalFail(context, "a CPitchCrackImpactData expected, got %s", luaL_typename(L, -1));
        // The wrapper lives on the C++ stack for the length of the call, so the writing path has
        // nothing to destroy.
        paPitchCrackImpactData object(*static_cast<const CPitchCrackImpactData*>(value));
        paMarshalObject* written = &object;
        return context.marshaller->serialiseTypedCreate(s, &written);
    }
    paMarshalObject* read = nullptr;
    const bool ok = context.marshaller->serialiseTypedCreate(s, &read);
    // The block may create an object of another type, so the cast decides whether it is usable.
    // The base pointer is kept because it is the one to destroy, whatever the cast gives.
    auto* typed = read ? dynamic_cast<paPitchCrackImpactData*>(read) : nullptr;
    if (!ok || !typed || !luaIsClassRegistered(g_CPitchCrackImpactDataClassInfo)) {
        paReleasable::destroy(read);
        s.setFailed();
        return paMarshalFail(context, "the block holds no CPitchCrackImpactData");
    }
    // The data is copied out first, because typed points into the object that the next line
    // destroys.
    const CPitchCrackImpactData data = typed->data;
    read->destroy();
    luaPushValue(L, data);
    return true;
}

// ---- Shape ------------------------------------------------------------------------

void CPitchCracksShape::rebuild(const CrackInput* cracks, int32_t crackCount, CrackOutcome* outcomes)
{
    // Accepted cracks are packed one after another, so a crack is a start index and a vertex
    // count. Refused cracks leave no gap, and the crack numbers used by a query therefore count
    // accepted cracks, not input positions.
    m_vertexCount = 0;
    m_crackCount = 0;
    m_alphaCount = 0;
    // One entry per accepted crack is ample: each has at least 2 vertices and together they stay
    // below 64, so there are at most 31.
    float opacities[kPitchCrackMaxVertices];
    bool limitReached = false;
    for (int32_t i = 0; i < crackCount; ++i) {
        const CrackInput& crack = cracks[i];
        // After the first crack that does not fit, each later one is refused too, even if it is
        // short enough to fit or has fewer than 2 points.
        if (limitReached) {
            if (outcomes)
                outcomes[i] = LimitExceeded;
            continue;
        }
        if (crack.pointCount < 2) {
            if (outcomes)
                outcomes[i] = LessThan2Points;
            continue;
        }
        // The sum is taken in 64 bits so that a huge point count cannot wrap. At most 63 vertices
        // are ever held: with 60 stored, a crack of 3 points fits and one of 4 is refused.
        if (int64_t(m_vertexCount) + crack.pointCount >= kPitchCrackMaxVertices) {
            limitReached = true;
            if (outcomes)
                outcomes[i] = LimitExceeded;
            continue;
        }
        m_crackStart[m_crackCount] = m_vertexCount;
        for (int32_t k = 0; k < crack.pointCount; ++k) {
            vec2 point = crack.points[k];
            if (k > 0) {
                // Points on top of each other would make a segment of no
                // length; the later one is moved off.
                const vec2& previous = m_vertices[m_vertexCount - 1];
                // The comparison is with the stored vertex, which may itself have been moved. For
                // three points at (0, 0), the second becomes (0.1, 0.1) and the third, now far
                // enough from it, stays at (0, 0). The limit is a squared length, so it means 0.01
                // units.
                const float dx = point.x - previous.x;
                const float dy = point.y - previous.y;
                if (!(dx * dx + dy * dy > 0.0001f))
                    point = vec2(point.x + 0.1f, point.y + 0.1f);
            }
            m_vertices[m_vertexCount++] = point;
        }
        m_crackVertexCount[m_crackCount] = crack.pointCount;
        opacities[m_crackCount] = crack.opacity;
        ++m_crackCount;
        if (outcomes)
            outcomes[i] = Accepted;
    }
    m_alphaCount = m_vertexCount;
    // Each crack's alphas form a tent: the opacity at the middle vertex,
    // falling towards both ends.
    for (int32_t i = 0; i < m_crackCount; ++i) {
        const int32_t n = m_crackVertexCount[i];
        // For 5 points and opacity 1, h is 2 and the alphas are 1/3, 2/3, 1, 2/3, 1/3. Dividing by
        // h + 1 keeps the first vertex above zero at full opacity. With an even count the peak is
        // the later of the two middle vertices. A lower opacity shifts the whole tent down instead
        // of scaling it.
        const int32_t h = n / 2;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t d = h > k ? h - k : k - h;
            m_alpha[m_crackStart[i] + k] = opacities[i] - float(d) / float(h + 1);
        }
    }
    rebuilt = true;
}

void CPitchCracksShape::query(const vec2& p, CPitchCrackQuery* out) const
{
    *out = CPitchCrackQuery{};
    // Starting from the squared radius makes the one comparison below do two jobs: it rejects what
    // is too far away and keeps the nearest so far. Squares are compared so that only the winner's
    // distance needs a root.
    float best = kQueryRadius * kQueryRadius;
    int32_t foundCrack = -1;
    float position = 0.0f;
    vec2 closest;
    for (int32_t i = 0; i < m_crackCount; ++i) {
        const int32_t start = m_crackStart[i];
        const int32_t segments = m_crackVertexCount[i] - 1;
        for (int32_t j = 0; j < segments; ++j) {
            const vec2& a = m_vertices[start + j];
            const vec2& b = m_vertices[start + j + 1];
            vec2 c;
            lineSegmentClosestPoint(&c, a, b, p);
            const float dx = c.x - p.x, dy = c.y - p.y;
            const float d2 = dx * dx + dy * dy;
            // On a tie the earlier segment stays. The negated test also skips a distance that is
            // not a number.
            if (!(d2 < best))
                continue;
            best = d2;
            foundCrack = i;
            closest = c;
            const float abx = b.x - a.x, aby = b.y - a.y;
            const float ab = std::sqrt(abx * abx + aby * aby);
            // A segment of no length (points moved onto the next one) gives
            // its start rather than a position left from another crack.
            position = float(j);
            if (ab > 1.1920929e-7f) {
                const float acx = c.x - a.x, acy = c.y - a.y;
                const float m = std::sqrt(acx * acx + acy * acy) / ab;
                position = (j == segments - 1 && m > 0.99f) ? float(j - 1) + m : float(j) + m;
            }
        }
    }
    if (foundCrack < 0)
        return;
    const int32_t start = m_crackStart[foundCrack];
    // From here on the position is counted in the packed array. With start 10 and position 1.25,
    // along is 11.25, g is 11 and w is 0.25, so the contact point and the alpha are three quarters
    // of vertex 11 and one quarter of vertex 12.
    const float along = float(start) + position;
    int32_t g = int32_t(along);
    // The found vertex and the next one stay inside the crack's vertices.
    const int32_t last = start + m_crackVertexCount[foundCrack] - 2;
    g = g < start ? start : (g > last ? last : g);
    const float w = along - float(g);
    out->from = m_vertices[g];
    out->to = m_vertices[g + 1];
    out->contactPos = vec2(m_vertices[g].x * (1.0f - w) + m_vertices[g + 1].x * w,
                           m_vertices[g].y * (1.0f - w) + m_vertices[g + 1].y * w);
    out->alpha = m_alpha[g] + (m_alpha[g + 1] - m_alpha[g]) * w;
    out->closestVertexPos = closest;
    out->distance = std::sqrt(best);
    out->index = foundCrack;
    // The start is an index into the packed array, which is what lets CPitchCracksState::impact
    // find the same vertices without seeing the shape.
    out->impactData = CPitchCrackImpactData{m_crackVertexCount[foundCrack] - 1, start, position};
    out->found = true;
}

void CPitchCracksShape::copyFromState(CPitchCracksState* state)
{
    // A state with a count of 0 would refuse every impact, since no vertex lies below its count.
    // Neither change index moves here, unlike in applyStateToShape.
    if (state->crackAlpha.count == 0)
        state->crackAlpha.count = m_vertexCount;
    for (int32_t i = 0; i < m_vertexCount; ++i)
        m_alpha[i] = state->crackAlpha.values[i];
    m_alphaCount = m_vertexCount;
}

// ---- State -------------------------------------------------------------------------

void CPitchCracksState::impact(const CPitchCrackImpactData& data, float strength)
{
    if (!(strength > 0.0f) || !std::isfinite(strength))
        return;
    // A crack of q segments has q + 1 vertices, so offset + q is its last one and must lie below
    // the count. The sum is made in 64 bits because both numbers can be near the 32-bit limit.
    const int32_t q = data.crackQuadCount;
    const int32_t offset = data.crackOffset;
    // Data from the physics or a peer names vertices; ones this state does
    // not hold change nothing.
    if (q < 1 || offset < 0 || int64_t(offset) + q >= crackAlpha.size() || !std::isfinite(data.closestVertex))
        return;
    // The opening is strongest at the hit and falls off in a straight line along the crack. With 4
    // segments, a hit at 1 and strength 0.4, vertices 0 to 4 gain 0.3, 0.4, 0.3, 0.2 and 0.1.
    for (int32_t b = 0; b <= q; ++b) {
        float& alpha = crackAlpha.values[offset + b];
        const float opened = alpha + (1.0f - std::fabs(data.closestVertex - float(b)) / float(q)) * strength;
        // Repeated hits add up but stop at 1: an alpha of 0.9 that gains 0.3 becomes 1.
        alpha = opened < 1.0f ? opened : 1.0f;
    }
    // Only a hit that passed the checks is counted, and it counts even if its vertices were
    // already fully open.
    countChange(&changeIndex);
}

void CPitchCracksState::initialiseFromShape(const CPitchCracksShape& shape)
{
    // The count comes along with the values, because impact judges its indices by it. The change
    // index is the state's own and is not taken from the shape.
    crackAlpha.count = shape.m_alphaCount;
    memcpy(crackAlpha.values, shape.m_alpha, sizeof crackAlpha.values);
    countChange(&changeIndex);
}

void CPitchCracksState::copyFrom(const CPitchCracksState& other)
{
    // The bounded size is stored, so a bad count in the other state is not passed on. The index
    // advances from this state's own value: a state at 5 that copies one at 40 ends at 6.
    crackAlpha.count = other.crackAlpha.size();
    memcpy(crackAlpha.values, other.crackAlpha.values, sizeof crackAlpha.values);
    countChange(&changeIndex);
}

void CPitchCracksState::applyStateToShape(CPitchCracksShape* shape) const
{
    // The shape's vertex count sets the range, not the state's. It stays below 64, so the reads
    // remain inside the state's array even when the two counts differ.
    for (int32_t i = 0; i < shape->m_vertexCount; ++i)
        shape->m_alpha[i] = crackAlpha.values[i];
    shape->changeIndex = changeIndex;
}

void CPitchCracksState::animateStateToShape(CPitchCracksShape* shape, float step) const
{
    // A step that is zero, negative or not a number moves nothing.
    if (shape->m_vertexCount == 0 || !(step > 0.0f))
        return;
    bool changed = false;
    for (int32_t i = 0; i < shape->m_vertexCount; ++i) {
        const float s = crackAlpha.values[i];
        float& a = shape->m_alpha[i];
        const float was = a;
        // Each move is cut off at the target, so it cannot overshoot. From 0.2 towards 0.5 with a
        // step of 0.2, the alpha goes to 0.4, then 0.5, and stays. Differences within 0.00001 are
        // left alone.
        if (s > a + 0.00001f)
            a = a + step < s ? a + step : s;
        else if (s < a - 0.00001f)
            a = a - step > s ? a - step : s;
        changed |= a != was;
    }
    // The shape's own index moves on, and only if some alpha really changed, so a settled shape
    // stops reporting changes. applyStateToShape instead overwrites the index with the state's.
    if (changed)
        countChange(&shape->changeIndex);
}

namespace {

// ORDER: the save schema.
constexpr paSchemaField kStateFields[] = {
    PA_SAVED_FIELD(CPitchCracksState, crackAlpha, Raw),
    PA_SAVED_FIELD(CPitchCracksState, changeIndex, Raw),
};
// The saved fields have to cover the whole record: 272 bytes of alphas and 4 of change index.
static_assert(paSchemaDataSize(kStateFields) == 276);

} // namespace

std::span<const paSchemaField> CPitchCracksState::schemaFields()
{
    return kStateFields;
}

bool CPitchCracksState::acceptRead() const
{
    return crackAlpha.isSound();
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPitchCrackImpactDataClassInfo;
paLuaClassInfo g_CPitchCrackQueryClassInfo;
paLuaClassInfo g_CPitchCracksShapeClassInfo;
paLuaClassInfo g_CPitchCracksStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPitchCracks, g_CPitchCracksRegistration);

namespace {

// rebuildFromLua(cracks, debug): the crack tables are read by hand, since
// each has its own points array and gets its "debug" answer written back.
void luaRebuildFromLua(CPitchCracksShape& shape, lua_State* L, paLuaTable cracks, paLuaOptional<bool> debug)
{
    // The index is used again after other values have been pushed, so it must not be relative to
    // the stack top.
    const int table = cracks.index();
    const int32_t count = int32_t(lua_objlen(L, table));
    if (count < 0 || count > 4096)
        luaL_error(L, "rebuildFromLua: %d cracks; at most 4096 are read", count);
    // Every crack is read before the shape changes: a bad value leaves it
    // as it was. Only the first 64 points are kept per crack; more never fit.
    struct Held {
        vec2 points[kPitchCrackMaxVertices];
        int32_t pointCount;
    };
    // Lua owns these three buffers because luaL_error may jump out without running destructors;
    // the collector then frees them. They stay on the stack, and so alive, until the last line. At
    // least one element is asked for even when there are no cracks.
    auto* held = static_cast<Held*>(lua_newuserdata(L, sizeof(Held) * size_t(count > 0 ? count : 1)));
    auto* inputs = static_cast<CPitchCracksShape::CrackInput*>(
        lua_newuserdata(L, sizeof(CPitchCracksShape::CrackInput) * size_t(count > 0 ? count : 1)));
    auto* outcomes = static_cast<CPitchCracksShape::CrackOutcome*>(
        lua_newuserdata(L, sizeof(CPitchCracksShape::CrackOutcome) * size_t(count > 0 ? count : 1)));
    for (int32_t i = 0; i < count; ++i) {
        lua_rawgeti(L, table, i + 1);
        if (!lua_istable(L, -1))
            luaL_error(L, "rebuildFromLua: crack %d is not a table", i + 1);
        lua_getfield(L, -1, "opacity");
        float opacity = 1.0f;
        if (!lua_isnil(L, -1)) {
            // Lua also counts a string that reads as a number, such as "0.5", and converts it. A
            // missing opacity means 1.
            if (!lua_isnumber(L, -1))
                luaL_error(L, "rebuildFromLua: crack %d has an opacity that is not a number", i + 1);
            opacity = float(lua_tonumber(L, -1));
        }
        lua_settop(L, -2);
        lua_getfield(L, -1, "points");
        if (!lua_istable(L, -1))
            luaL_error(L, "rebuildFromLua: crack %d has no points table", i + 1);
        const int32_t points = int32_t(lua_objlen(L, -1));
        // The full length is kept although at most 64 points are copied. A crack of 100 points is
        // then refused by rebuild before it reads any, instead of being cut short or read past the
        // buffer.
        held[i].pointCount = points;
        for (int32_t k = 0; k < points && k < kPitchCrackMaxVertices; ++k) {
            lua_rawgeti(L, -1, k + 1);
            const void* point = luaToClassInstance(L, &g_vec2ClassInfo, -1);
            if (!point)
                luaL_error(L, "rebuildFromLua: point %d of crack %d is not a vec2", k + 1, i + 1);
            held[i].points[k] = *static_cast<const vec2*>(point);
            lua_settop(L, -2);
        }
        // Drops the points table and the crack table, so the stack does not grow with the number
        // of cracks.
        lua_settop(L, -3);
        inputs[i] = CPitchCracksShape::CrackInput{held[i].points, points, opacity};
    }
    shape.rebuild(inputs, count, outcomes);
    if (debug.present && debug.value) {
        // The outcome is the index here, so the order has to follow CrackOutcome.
        static const char* const kDebug[] = {nullptr, "lessThan2Points", "limitExceeded"};
        for (int32_t i = 0; i < count; ++i) {
            lua_rawgeti(L, table, i + 1);
            // Accepted cracks get nil, which clears a message left by an earlier rebuild.
            if (kDebug[outcomes[i]])
                lua_pushstring(L, kDebug[outcomes[i]]);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, "debug");
            lua_settop(L, -2);
        }
    }
    // Pops the three buffers, which nothing uses any more: rebuild has copied the points into the
    // shape.
    lua_settop(L, -4);
}

paLuaOptional<CPitchCrackQuery> luaQuery(const CPitchCracksShape& shape, const vec2& point)
{
    paLuaOptional<CPitchCrackQuery> result;
    shape.query(point, &result.value);
    // A miss becomes an absent value, so the index of -1 does not reach the script as a result.
    result.present = result.value.found;
    return result;
}

void luaCopyFromState(CPitchCracksShape& shape, CPitchCracksState& state) { shape.copyFromState(&state); }
void luaApply(const CPitchCracksState& state, CPitchCracksShape& shape) { state.applyStateToShape(&shape); }
void luaAnimate(const CPitchCracksState& state, CPitchCracksShape& shape, float step)
{
    state.animateStateToShape(&shape, step);
}
int32_t luaQueryIndex(const CPitchCrackQuery& q) { return q.index + 1; }

// The physics keeps a crack impact event's data as its own three fields,
// since it sits below these records; scripts see them as the impact data.
CPitchCrackImpactData luaEventData(const CPitchCrackImpactEvent& e)
{
    return CPitchCrackImpactData{e.crackQuadCount, e.crackOffset, e.closestVertex};
}
void luaSetEventData(CPitchCrackImpactEvent& e, const CPitchCrackImpactData& d)
{
    // The strength is a separate property of the event and stays as it is.
    e.crackQuadCount = d.crackQuadCount;
    e.crackOffset = d.crackOffset;
    e.closestVertex = d.closestVertex;
}

} // namespace

void luaRegisterCPitchCracks(paLuaTableScope& scope)
{
    using D = CPitchCrackImpactData;
    using Q = CPitchCrackQuery;
    using S = CPitchCracksState;
    luaBeginValueClass<D>(scope, "CPitchCrackImpactData", 0, nullptr, false)
        .readOnlyField("crackQuadCount", &D::crackQuadCount)
        .readOnlyField("crackOffset", &D::crackOffset)
        .readOnlyField("closestVertex", &D::closestVertex);
    // The physics' event record, bound here beside the data it carries.
    luaBeginValueClass<CPitchCrackImpactEvent>(scope, "CPitchCrackImpactEvent", 0,
                                               luaConstructValue<CPitchCrackImpactEvent>)
        .property("impactData", &luaEventData, &luaSetEventData)
        .field("impactStrength", &CPitchCrackImpactEvent::impactStrength);
    luaBeginValueClass<Q>(scope, "CPitchCrackQuery", 0, nullptr, false)
        .readOnlyField("from", &Q::from)
        .readOnlyField("to", &Q::to)
        .readOnlyField("closestVertexPos", &Q::closestVertexPos)
        .readOnlyField("contactPos", &Q::contactPos)
        .readOnlyField("distance", &Q::distance)
        .readOnlyField("alpha", &Q::alpha)
        .property("index", luaQueryIndex)
        .readOnlyField("impactData", &Q::impactData);
    luaBeginClass<CPitchCracksShape>(scope, "CPitchCracksShape")
        .ownedConstructor<>()
        .method("rebuildFromLua", luaRebuildFromLua)
        .method("copyFromState", luaCopyFromState)
        .method("query", luaQuery);
    luaBeginClass<S>(scope, "CPitchCracksState")
        .ownedConstructor<>()
        .method("impact", &S::impact)
        .method("initialiseFromShape", &S::initialiseFromShape)
        .method("copyFrom", &S::copyFrom)
        .method("applyStateToShape", luaApply)
        .method("animateStateToShape", luaAnimate);
}
