/*
 * Turns the sampled reflex animations into fitted planes, triangulates each plane's attempts for
 * blending, checks both records before kernels walk them and shows them to Lua. fitReflexPlanes
 * groups the animations by plane name, then for each plane averages the origin, has fitNormal set
 * the axes and has placeAttempts move the plane forward and give the attempts their plane
 * coordinates. CReflexPlaneNaturalNeighbours::build reads those coordinates, so it has to run
 * after the fit, and again after a refit. The zeroed records and the seeded generator keep the
 * result repeatable for the same input.
 */
#include "game/fielding/reflex/CReflexPlaneJobData.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CPermanentName.h"
#include "game/fielding/input/EFieldingInput.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

#include <lua.hpp>

#include <cstring>
#include <new>

const int32_t CReflexPlaneJobData::kFetchSize = int32_t(sizeof(CReflexPlaneJobData));
const int32_t CReflexPlaneNaturalNeighbours::kFetchSize = int32_t(sizeof(CReflexPlaneNaturalNeighbours));
static_assert(sizeof(CReflexPlaneNaturalNeighbours) % 16 == 0, "the triangulations' fetch size is a multiple of 16");

// animUName is initialised from animName, which works because animName is declared first in the
// struct; swapping the two declarations would read an id not yet set.
CReflexAnimationJobData::CReflexAnimationJobData()
    : animName(paPermanentNames::idOf("Uninitialised")), animUName(animName)
{
}

// Null when no plane has the name. The pointer leads into the record's own map, so it must not be
// kept across a refit, which zeroes that map.
const CReflexPlane* CReflexPlaneJobData::findPlane(uint32_t name) const
{
    const CReflexPlaneSlot* slot = planes.find(name);
    return slot ? &slot->plane : nullptr;
}

// Null when no blender has the name; the pointer leads into this record and build() overwrites
// what it points to.
const CDelaunayBlender* CReflexPlaneNaturalNeighbours::findBlender(uint32_t name) const
{
    const CReflexBlenderSlot* slot = planes.find(name);
    return slot ? &slot->blender : nullptr;
}

void CReflexPlaneNaturalNeighbours::build(const CReflexPlaneJobData& data)
{
    // Zero bytes first, so that two builds of the same planes give the same record.
    memset(static_cast<void*>(&planes), 0, sizeof(planes));
    ::new (&planes) CReflexBlendersMap();
    scale = data.scale;
    // Each plane gets a blender under the same name, even one with too few attempts for a
    // triangle.
    for (const CReflexPlaneSlot& p : data.planes) {
        bool found = false;
        CReflexBlenderSlot& slot = planes.slotAt(planes.insert(p.name, &found));
        ::new (&slot.blender) CDelaunayBlender();
        for (int32_t k = 0; k < p.plane.size(); ++k)
            slot.blender.addPoint(p.plane.attempts[k].localSpacePosition.x, p.plane.attempts[k].localSpacePosition.y);
        // Triangulates only once all of the plane's points are in.
        slot.blender.build();
    }
}

// ---------------------------------------------------------------- plane fit

namespace {

// One frame at 30 per second: an event at frame 15 lies 0.5 s after the start.
constexpr float kSecondsPerFrame = 0.033333335f;
// The step from 1 to the next larger float, used to test for unit length.
constexpr float kUnitTolerance = 1.1920929e-7f;

float absolute(float x) { return x < 0.0f ? -x : x; }
float larger(float a, float b) { return a > b ? a : b; }

// The left of a normal: up x normal, or the world x axis when the normal is
// vertical and that has no direction.
vec3 planeLeft(const vec3& normal)
{
    // The cross product of (0, 1, 0) and the normal, written out: a normal of (0, 0, 1) gives a
    // left of (1, 0, 0). Its length shrinks to 0 as the normal turns vertical, hence the test
    // before normalising.
    const vec3 left(normal.z, 0.0f, -normal.x);
    return lengthSqr3(left) > 1e-12f ? normalize3(left) : vec3(1.0f, 0.0f, 0.0f);
}

// Averages the unit normals of the drawn triples. plane->normal must hold the first animation's
// facing on entry, because it decides which side counts as the front.
void fitNormal(CReflexPlane* plane, Random* random)
{
    const int32_t n = plane->size();
    const vec3 start = plane->normal;
    vec3 sum = start;
    int32_t count = 1;
    CReflexTriple triples[kReflexMaxTriples];
    const int32_t drawn = drawReflexTriples(random, n, triples);
    for (int32_t t = 0; t < drawn; ++t) {
        const vec3& pa = plane->attempts[triples[t].a].interceptPosition;
        const vec3& pb = plane->attempts[triples[t].b].interceptPosition;
        const vec3& pd = plane->attempts[triples[t].d].interceptPosition;
        vec3 m = cross3(pb - pa, pd - pa);
        // The sign of the cross product depends on the order in which the triple was drawn, so it
        // is turned to agree with the sum so far; otherwise opposite normals of the same plane
        // would cancel out.
        if (dot3(m, sum) < 0.0f)
            m = -m;
        if (m.y < -0.707f)
            m = -m;
        // Twice the area of the triangle, so three joints in a line give 0. The negated test below
        // drops a NaN as well.
        const float length = length3(m);
        if (!(length > 0.0f))
            continue; // a degenerate triple: no direction
        m = vec3(m.x / length, m.y / length, m.z / length);
        // A normal that fails the test is left out of both sum and count, so the divisor matches
        // what was added.
        if (absolute(length3(m) - 1.0f) < kUnitTolerance) {
            sum = sum + m;
            ++count;
        }
    }
    // The facing only served to pick the side, so it is taken out again once a triple has counted:
    // after three triples count goes from 4 to 3. With none, the facing itself remains as the
    // normal.
    if (count > 1) {
        sum = sum - start;
        --count;
    }
    const float c = float(count);
    plane->normal = safenormalize3(vec3(sum.x / c, sum.y / c, sum.z / c), vec3(0.0f, 0.0f, 1.0f));
    plane->left = planeLeft(plane->normal);
    // Needs the left set just before: normal (0, 0, 1) and left (1, 0, 0) give up (0, 1, 0).
    plane->up = safenormalize3(cross3(plane->normal, plane->left), vec3(0.0f, 1.0f, 0.0f));
}

// Expects the origin at the attempts' mean and the three axes set. The push comes first because
// the projection, the radius and the plane coordinates are all measured from the moved origin.
void placeAttempts(CReflexPlane* plane, const CReflexAnimationPlaneJobData& settings)
{
    const int32_t n = plane->size();
    // Push: no attempt stays in front of the plane.
    float front = 0.0f;
    for (int32_t k = 0; k < n; ++k)
        front = larger(front, dot3(plane->attempts[k].interceptPosition - plane->origin, plane->normal));
    // Signed distances of -0.1, 0.04 and 0.06 along the normal move the origin by 0.06, leaving
    // -0.16, -0.02 and 0. As front starts at 0, the plane never moves backwards.
    plane->origin = plane->origin + plane->normal * front;
    // Disc.
    float spread = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        CReflexAttempt& a = plane->attempts[k];
        const vec3 p = a.interceptPosition;
        // Removes the part along the normal, which leaves the nearest point on the plane.
        a.planePosition = p - plane->normal * dot3(p - plane->origin, plane->normal);
        spread = larger(spread, length3(a.planePosition - plane->origin));
    }
    // The largest of three sizes: with a minimum of 0.3, a ratio of 1.2 and a buffer of 0.1, a
    // spread of 0.4 gives max(0.3, 0.48, 0.5) = 0.5. A single attempt has no spread, so the
    // minimum or the buffer decides.
    plane->radius =
        larger(settings.discSizeMinRadius, larger(settings.discSizeRatio * spread, settings.discSizeBuffer + spread));
    // Plane coordinates: x to the plane's right, y up.
    for (int32_t k = 0; k < n; ++k) {
        CReflexAttempt& a = plane->attempts[k];
        const vec3 r = a.planePosition - plane->origin;
        // The stored axis points left while x runs to the right, hence the minus: an attempt 0.2
        // along left has x = -0.2.
        a.localSpacePosition = vec2(-dot3(r, plane->left), dot3(r, plane->up));
    }
}

} // namespace

// Draws by rejection: a repeated number or triple is thrown away and drawn again, which ends only
// because the target never exceeds the number of triples that exist.
int32_t drawReflexTriples(Random* random, int32_t n, CReflexTriple* out)
{
    if (n < 3)
        return 0;
    // For n = 3 this is 12 against 6 existing, so 6 are drawn; n = 5 gives 30 against 60, so 30;
    // from n = 10 (110 against 720) the limit of 100 applies.
    const int64_t wanted = int64_t(n) * (n + 1);
    const int64_t exist = int64_t(n) * (n - 1) * (n - 2);
    const int32_t k = int32_t(wanted < exist ? (wanted < kReflexMaxTriples ? wanted : kReflexMaxTriples)
                                             : (exist < kReflexMaxTriples ? exist : kReflexMaxTriples));
    int32_t drawn = 0;
    while (drawn < k) {
        CReflexTriple t;
        // The order of these calls is part of the result: the generator is shared by the planes of
        // a fit, so one call more or less changes the triples of this plane and of those after it.
        t.a = random->nextIntBelow(n);
        do
            t.b = random->nextIntBelow(n);
        while (t.b == t.a);
        do
            t.d = random->nextIntBelow(n);
        while (t.d == t.a || t.d == t.b);
        bool seen = false;
        // Compares in order, so (0, 1, 2) and (1, 0, 2) count as two different triples.
        for (int32_t i = 0; i < drawn && !seen; ++i)
            seen = out[i].a == t.a && out[i].b == t.b && out[i].d == t.d;
        if (!seen)
            out[drawn++] = t;
    }
    return drawn;
}

void fitReflexPlanes(const CReflexAnimationJobData* animations, int32_t animationCount,
                     const CReflexPlaneSettingsMap& settings, int32_t seed, CReflexPlaneJobData* data)
{
    // Clear, zeroing every slot so that a refit of the same library gives the same bytes.
    memset(static_cast<void*>(&data->planes), 0, sizeof(data->planes));
    ::new (&data->planes) CReflexPlanesMap();
    // Group.
    for (int32_t i = 0; i < animationCount; ++i) {
        const CReflexAnimationJobData& a = animations[i];
        // Because a slot is made only after this lookup succeeds, every plane in the map has
        // settings, which the last loop relies on.
        const CReflexPlaneSettingsSlot* s = settings.find(a.animUName);
        if (!s)
            continue;
        const float eventTime = float(a.eventFrame) * kSecondsPerFrame;
        bool found = false;
        CReflexPlaneSlot& slot = data->planes.slotAt(data->planes.insert(a.animUName, &found));
        CReflexPlane& p = slot.plane;
        // The first animation of a group sets up the plane, so the order of the animations decides
        // whose facing seeds the normal.
        if (!found) {
            p = CReflexPlane();
            p.normal = a.originFacing;
            p.priority = s->settings.priority;
            p.requiredInputs = s->settings.requiredInputs;
            p.minTimeToActivate = s->settings.minTimeToActivate;
            p.ignoreIfThrown = s->settings.ignoredForThrows;
            p.disallowIfNotCaughtOnFull = s->settings.disallowIfNotCaughtOnFull;
            p.disallowIfBowled = s->settings.disallowIfBowled;
            p.earliestEventTime = eventTime;
        } else if (eventTime < p.earliestEventTime) {
            p.earliestEventTime = eventTime;
        }
        // The event time has been taken in by now, so an animation past the twelfth can still
        // lower earliestEventTime although it adds no attempt.
        if (p.size() == CReflexPlane::kMaxAttempts)
            continue;
        CReflexAttempt& t = p.attempts[p.attemptCount++];
        t = CReflexAttempt();
        t.interceptPosition = a.jointPosition * data->scale - a.originPosition;
        t.eventFrame = a.eventFrame;
        t.throwBranchFrame = a.throwBranchFrame;
        t.turnBranchFrame = a.turnBranchFrame;
        // The position in the array passed in, so the id holds only for that array in that order.
        t.animationId = i;
        t.animName = a.animName;
    }
    // Origin, normal, push, disc and plane coordinates, plane by plane.
    Random random(seed);
    // One generator runs on through the planes in slot order, so a change to one plane's attempts
    // can alter the triples drawn for later planes.
    for (CReflexPlaneSlot& slot : data->planes) {
        CReflexPlane& p = slot.plane;
        const int32_t n = p.size();
        vec3 mean(0.0f, 0.0f, 0.0f);
        for (int32_t k = 0; k < n; ++k)
            mean = mean + p.attempts[k].interceptPosition;
        // n is at least 1, since the animation that creates a slot also adds its first attempt;
        // the division never meets 0.
        p.origin = vec3(mean.x / float(n), mean.y / float(n), mean.z / float(n));
        fitNormal(&p, &random);
        // find() cannot return null here, as planes exist only for names found in the settings.
        placeAttempts(&p, settings.find(slot.name)->settings);
    }
}

// Takes b.data to point at a whole record. On a mismatch it reports a fault with the job's name
// and the argument's.
bool reflexPlaneJobDataArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const auto& d = *static_cast<const CReflexPlaneJobData*>(b.data);
    // The map's own shape is checked before the loop, because walking its slots already depends on
    // it; only then are the attempt counts held to 0 to 12.
    bool fits = d.planes.isSound();
    if (fits)
        for (const CReflexPlaneSlot& slot : d.planes)
            fits = fits && slot.plane.attemptCount >= 0 && slot.plane.attemptCount <= CReflexPlane::kMaxAttempts;
    if (!fits)
        return args.fault()->set("%s: %s does not hold reflex planes", args.jobName(), what);
    return true;
}

bool reflexNaturalNeighboursArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const auto& d = *static_cast<const CReflexPlaneNaturalNeighbours*>(b.data);
    // The same order as for the planes: first the map, then each triangulation in it.
    bool fits = d.planes.isSound();
    if (fits)
        for (const CReflexBlenderSlot& slot : d.planes)
            fits = fits && slot.blender.isSound();
    if (!fits)
        return args.fault()->set("%s: %s does not hold reflex triangulations", args.jobName(), what);
    return true;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReflexAnimationPlaneJobDataClassInfo;
paLuaClassInfo g_CReflexAttemptClassInfo;
paLuaClassInfo g_CReflexPlaneJobDataClassInfo;
paLuaClassInfo g_CReflexPlaneNaturalNeighboursClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexPlaneJobData, g_CReflexPlaneJobDataRegistration);

namespace {

using Settings = CReflexAnimationPlaneJobData;
using Attempt = CReflexAttempt;

paLuaPushed settingsInputs(const Settings& s, lua_State* L)
{
    luaPushFieldingInputs(L, s.requiredInputs);
    return paLuaPushed{1};
}
// Merges: a true value adds its input, nothing clears one.
void setSettingsInputs(Settings& s, lua_State* L, paLuaTable table)
{
    s.requiredInputs = uint8_t(luaAddFieldingInputs(L, table.index(), s.requiredInputs));
}

paLuaOptional<const char*> attemptName(const Attempt& a)
{
    return luaPermanentNameText(a.animName);
}
// An absent text stores 0, the id for no name.
void setAttemptName(Attempt& a, lua_State* L, paLuaOptional<const char*> text)
{
    a.animName = text.present ? paPermanentNames::luaIdOf(L, text.value) : 0;
}

// Expects the table on top of the stack; the pushed value moves it to -2, and lua_setfield pops
// the value, so the table is on top again for the next call.
void setNumber(lua_State* L, const char* key, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}
void setBool(lua_State* L, const char* key, uint8_t value)
{
    lua_pushboolean(L, value != 0);
    lua_setfield(L, -2, key);
}
void setVec3(lua_State* L, const char* key, const vec3& value)
{
    luaPushValue(L, value);
    lua_setfield(L, -2, key);
}

// Builds a table of copies, so changes made by a script do not reach the record. requiredInputs
// and earliestEventTime are not passed on.
paLuaPushed planeDataPlanes(const CReflexPlaneJobData& d, lua_State* L)
{
    lua_createtable(L, 0, d.planes.getCount());
    for (const CReflexPlaneSlot& slot : d.planes) {
        const CReflexPlane& p = slot.plane;
        lua_pushstring(L, paPermanentNames::textOf(slot.name));
        // Room for the eleven keys set below; a size hint only, to be kept in step with them.
        lua_createtable(L, 0, 11);
        setVec3(L, "origin", p.origin);
        setVec3(L, "normal", p.normal);
        setVec3(L, "up", p.up);
        setVec3(L, "left", p.left);
        setNumber(L, "radius", p.radius);
        setNumber(L, "minTimeToActivate", p.minTimeToActivate);
        setNumber(L, "priority", p.priority);
        setBool(L, "ignoreIfThrown", p.ignoreIfThrown);
        setBool(L, "disallowIfNotCaughtOnFull", p.disallowIfNotCaughtOnFull);
        setBool(L, "disallowIfBowled", p.disallowIfBowled);
        luaPushCopies(L, p.attempts, p.size());
        lua_setfield(L, -2, "attempts");
        // Name and plane table lie above the outer table at -3; both are popped, ready for the
        // next plane.
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

// References to the blenders: each keeps this record's value alive.
paLuaPushed neighbourPlanes(const CReflexPlaneNaturalNeighbours& d, lua_State* L)
{
    lua_createtable(L, 0, d.planes.getCount());
    for (const CReflexBlenderSlot& slot : d.planes) {
        lua_pushstring(L, paPermanentNames::textOf(slot.name));
        luaPushObjectPointer(L, &g_CDelaunayBlenderClassInfo, &slot.blender);
        // Index 1 is the record the method was called on. The pushed pointer leads into it, so
        // without this tie the record could be collected while a script still holds a blender.
        luaKeepOwnerAlive(L, 1);
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCReflexPlaneJobData(paLuaTableScope& scope)
{
    // The blender and vector classes come first because the classes below hand out their values.
    luaRunClassRegistration(scope, g_CDelaunayBlenderRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    // isDive can be set here, but the fit does not copy it into the plane; whoever needs it has to
    // read the settings.
    luaBeginClass<Settings>(scope, "CReflexAnimationPlaneJobData")
        .property("requiredInputs", &settingsInputs, &setSettingsInputs)
        .field("discSizeMinRadius", &Settings::discSizeMinRadius)
        .field("discSizeRatio", &Settings::discSizeRatio)
        .field("discSizeBuffer", &Settings::discSizeBuffer)
        .field("minTimeToActivate", &Settings::minTimeToActivate)
        .field("priority", &Settings::priority)
        .byteFlag<&Settings::ignoredForThrows>("ignoredForThrows")
        .byteFlag<&Settings::disallowIfNotCaughtOnFull>("disallowIfNotCaughtOnFull")
        .byteFlag<&Settings::disallowIfBowled>("disallowIfBowled")
        .byteFlag<&Settings::isDive>("isDive");
    luaBeginValueClass<Attempt>(scope, "CReflexAttempt", 0, luaConstructValue<Attempt>)
        .defaultConstructed()
        .field("interceptPosition", &Attempt::interceptPosition)
        .field("planePosition", &Attempt::planePosition)
        .field("localSpacePosition", &Attempt::localSpacePosition)
        .field("eventFrame", &Attempt::eventFrame)
        .field("throwBranchFrame", &Attempt::throwBranchFrame)
        .field("turnBranchFrame", &Attempt::turnBranchFrame)
        .field("animationId", &Attempt::animationId)
        .property("animName", &attemptName, &setAttemptName);
    // The fit reads scale and does not set it, so it has to be in place before fitReflexPlanes
    // runs; setting it later leaves the planes as they were.
    luaBeginClass<CReflexPlaneJobData>(scope, "CReflexPlaneJobData")
        .field("scale", &CReflexPlaneJobData::scale)
        .method("getPlanes", &planeDataPlanes)
        .fetchSize();
    // build() overwrites this scale with that of the plane record it reads.
    luaBeginClass<CReflexPlaneNaturalNeighbours>(scope, "CReflexPlaneNaturalNeighbours")
        .field("scale", &CReflexPlaneNaturalNeighbours::scale)
        .method("getPlanes", &neighbourPlanes)
        .fetchSize();
}
