/*
 * Turns scripted body-shape rules, held as Lua tables nested by region and joint, into flat
 * records for the joints they affect. One walker serves both entry points: it can validate the
 * tables, read them into containers, or just hand over the joint names so that the joint table can
 * be filled before it links. The rebuild folds the regions in a fixed order, weighted by the
 * slider bytes, into one accumulator for a joint, then writes the accumulators out as records
 * holding joint-table indices. Chain targets are set on finished records, so a rebuild discards
 * them.
 */
#include "game/characters/bodyshape/CBodyShapeModifierList.h"

#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kBodySource = "CBodyShapeModifierList";
// Room for 259 characters and the terminator; lowerName cuts longer names, so two names that
// differ only beyond that point count as the same one.
constexpr int32_t kBodyNameBytes = 260;

// The rules are read twice: once only checking, where a Lua error may unwind
// (so nothing with a destructor is alive), then into the containers below,
// where nothing can fail.
struct BodyJointRule {
    std::string joint; // lower-cased
    // In these pairs element 0 is the value at slider 0 and element 1 the value at slider 255. The
    // defaults leave a joint as it was, which is why the reader may simply skip absent keys.
    vec3 scale[2] = {{1, 1, 1}, {1, 1, 1}};
    vec3 translate[2] = {};
    vec3 worldTranslate[2] = {};
    std::string ikMiddle;
    std::string ikEnd;
    float growthA[2] = {0, 0};
    float growthB[2] = {0, 0};
    std::vector<std::string> between[2];
    std::vector<std::string> constraints;
    // Parallel to constraints: limits[i] belongs to constraints[i]. A rule has two constraint
    // keys, so at most two of the three places are filled.
    float limits[3] = {0, 0, 0};
};

struct BodyRegion {
    std::string name; // lower-cased
    std::vector<BodyJointRule> joints;
};

// The running result for one joint while regions are folded in. The two matrices build up from
// region to region; the names, growth, lists and limits are replaced by each rule applied.
struct BodyAccumulator {
    std::string joint;
    // Index in the joint table, checked to be non-negative before the accumulator is created.
    int32_t entry = -1;
    float localOffset[16];
    float skinningOffset[16];
    std::string ikMiddle;
    std::string ikEnd;
    float growthA = 0.0f;
    float growthB = 0.0f;
    std::vector<std::string> between[2];
    std::vector<std::string> constraints;
    float limits[3] = {0, 0, 0};
};

void lowerName(const char* text, char out[kBodyNameBytes])
{
    int32_t i = 0;
    // Only ASCII capitals change; other bytes are copied as they are. Stopping one short of the
    // buffer leaves room for the terminator even when the name is cut.
    for (; text[i] && i < kBodyNameBytes - 1; ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    out[i] = 0;
}

struct BodyReadContext {
    lua_State* L;
    const char* region;
    const char* joint;
};

[[noreturn]] void bodyRuleError(const BodyReadContext& c, const char* key, const char* need)
{
    // luaL_error leaves through Lua's error handling and does not come back, so callers can treat
    // the code after a failed check as unreachable and need no else branch.
    luaL_error(c.L, "%s: region \"%s\", joint \"%s\": \"%s\" needs %s", kBodySource, c.region, c.joint, key, need);
    __builtin_unreachable();
}

// {value at 0, value at 255} at key of the table on top, or false when absent.
bool readPair(const BodyReadContext& c, const char* key, float out[2])
{
    lua_State* L = c.L;
    // The rule table must be on top of the stack. When the key is absent nothing is written to
    // out, so the caller's defaults stand, and both returns leave the stack as high as they found
    // it.
    lua_getfield(L, -1, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (!lua_istable(L, -1))
        bodyRuleError(c, key, "{value at 0, value at 255}");
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, -1, i + 1);
        // The exact type is tested because lua_isnumber would also accept a string such as "5".
        if (lua_type(L, -1) != LUA_TNUMBER)
            bodyRuleError(c, key, "{value at 0, value at 255}");
        out[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

void readAxes(const BodyReadContext& c, const char* prefix, vec3 out[2])
{
    static const char* const axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        // The key is the prefix plus an axis letter; the longest, such as "worldtranslatey", has
        // 15 characters. An absent axis keeps what out already holds, so a rule may give scalex
        // alone and leave y and z at 1.
        char key[32];
        std::snprintf(key, sizeof key, "%s%s", prefix, axes[a]);
        float pair[2];
        if (!readPair(c, key, pair))
            continue;
        (&out[0].x)[a] = pair[0];
        (&out[1].x)[a] = pair[1];
    }
}

// The array of names at key; each name is handed to add (null while checking).
template <class Add>
void readNames(const BodyReadContext& c, const char* key, int32_t most, Add add)
{
    lua_State* L = c.L;
    lua_getfield(L, -1, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    if (!lua_istable(L, -1))
        bodyRuleError(c, key, "an array of joint names");
    const int32_t n = int32_t(lua_objlen(L, -1));
    // The length is checked before the first name is handed on, because the record that finally
    // takes a list has room for a fixed number of joints.
    if (n > most)
        luaL_error(L, "%s: region \"%s\", joint \"%s\": \"%s\" names more than %d joints", kBodySource, c.region,
                   c.joint, key, int(most));
    for (int32_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_type(L, -1) != LUA_TSTRING)
            bodyRuleError(c, key, "an array of joint names");
        // The pointer is Lua's and is good while the string stays on the stack, so add has to copy
        // the text if it wants to keep it after the pop.
        add(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Reads one joint rule table (on top) into rule, or only checks it when
// rule is null; every joint name in it goes to named.
template <class Named>
void readJointRule(const BodyReadContext& c, BodyJointRule* rule, Named named)
{
    lua_State* L = c.L;
    BodyJointRule* r = rule;
    // Targets for the checking pass: the same reads run and raise the same errors, and the values
    // are thrown away. Sharing one function keeps both passes agreed on what a valid rule is.
    vec3 scratch[2];
    float pair[2];
    readAxes(c, "scale", r ? r->scale : scratch);
    readAxes(c, "translate", r ? r->translate : scratch);
    readAxes(c, "worldtranslate", r ? r->worldTranslate : scratch);
    readPair(c, "bonegrowtha", r ? r->growthA : pair);
    readPair(c, "bonegrowthb", r ? r->growthB : pair);
    int32_t ikNames = 0;
    // readNames treats an absent key as no names at all, so presence is probed first. That
    // separates a rule without a chain, which is fine, from an empty or one-name array, which is
    // an error below.
    lua_getfield(L, -1, "twoboneik");
    const bool hasIk = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasIk) {
        readNames(c, "twoboneik", 2, [&](const char* name) {
            named(name);
            if (r)
                (ikNames == 0 ? r->ikMiddle : r->ikEnd) = name;
            ++ikNames;
        });
        if (ikNames != 2)
            bodyRuleError(c, "twoboneik", "{middle joint, end joint}");
    }
    const char* betweenKeys[2] = {"inbetweenjointsa", "inbetweenjointsb"};
    for (int k = 0; k < 2; ++k)
        readNames(c, betweenKeys[k], CBodyShapeModifierList::kMaxListNames, [&](const char* name) {
            named(name);
            if (r)
                r->between[k].push_back(name);
        });
    static const char* const constraintKeys[2][2] = {{"verticaljointconstraint1", "verticaljointconstraint1limit"},
                                                     {"verticaljointconstraint2", "verticaljointconstraint2limit"}};
    for (const auto& keys : constraintKeys) {
        // The name is left on the stack while its limit is read, so the rule table is then at -2
        // and, once the limit is pushed as well, the name itself is at -2.
        lua_getfield(L, -1, keys[0]);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        if (lua_type(L, -1) != LUA_TSTRING)
            bodyRuleError(c, keys[0], "a joint name");
        lua_getfield(L, -2, keys[1]);
        if (lua_type(L, -1) != LUA_TNUMBER)
            bodyRuleError(c, keys[1], "a number");
        named(lua_tostring(L, -2));
        if (r) {
            // The current size is the index of the entry about to be appended, so the limit must
            // be stored before the push_back. A rule with only the second constraint therefore
            // keeps it at index 0.
            r->limits[r->constraints.size()] = float(lua_tonumber(L, -1));
            r->constraints.push_back(lua_tostring(L, -2));
        }
        lua_pop(L, 2);
    }
}

// Walks the rules at `rules` in sorted key order: checks them when regions
// is null, else reads them (a region or joint met again under another case
// replaces the earlier one). joint is told every joint name, keys and
// names in the rules alike.
template <class Joint>
void walkBodyRules(lua_State* L, int rules, std::vector<BodyRegion>* regions, Joint joint)
{
    const int top = lua_gettop(L);
    if (!lua_istable(L, rules))
        luaL_error(L, "%s: the body-shape rules are not a table", kBodySource);
    const char* bad = nullptr;
    // Lua does not define the order in which a table is traversed. Sorted keys give the same order
    // for the same rules, and with it the same order of records and of names reported.
    const int32_t regionCount = luaPushSortedKeys(L, rules, &bad);
    if (regionCount < 0)
        luaL_error(L, "%s: a region key is a %s", kBodySource, bad);
    const int regionKeys = lua_gettop(L);
    for (int32_t i = 1; i <= regionCount; ++i) {
        lua_rawgeti(L, regionKeys, i);
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "%s: regions are keyed by name", kBodySource);
        const char* regionName = lua_tostring(L, -1);
        // lua_gettable consumes its key, so it gets a copy; the original stays on the stack and
        // keeps regionName valid for the messages and calls that follow.
        lua_pushvalue(L, -1);
        lua_gettable(L, rules);
        if (!lua_istable(L, -1))
            luaL_error(L, "%s: region \"%s\" is not a table", kBodySource, regionName);
        const int regionTable = lua_gettop(L);
        BodyRegion* region = nullptr;
        if (regions) {
            char lowered[kBodyNameBytes];
            lowerName(regionName, lowered);
            for (BodyRegion& r : *regions)
                if (r.name == lowered)
                    region = &r;
            if (!region) {
                regions->emplace_back();
                region = &regions->back();
                region->name = lowered;
            }
            // A region met again under another case starts empty, so its joints replace the
            // earlier ones as a set and are not merged with them.
            region->joints.clear();
        }
        const int32_t jointCount = luaPushSortedKeys(L, regionTable, &bad);
        if (jointCount < 0)
            luaL_error(L, "%s: a joint key of region \"%s\" is a %s", kBodySource, regionName, bad);
        const int jointKeys = lua_gettop(L);
        for (int32_t k = 1; k <= jointCount; ++k) {
            lua_rawgeti(L, jointKeys, k);
            if (lua_type(L, -1) != LUA_TSTRING)
                luaL_error(L, "%s: the joints of region \"%s\" are keyed by name", kBodySource, regionName);
            const char* jointName = lua_tostring(L, -1);
            lua_pushvalue(L, -1);
            lua_gettable(L, regionTable);
            if (!lua_istable(L, -1))
                luaL_error(L, "%s: region \"%s\", joint \"%s\" is not a table", kBodySource, regionName, jointName);
            const BodyReadContext context{L, regionName, jointName};
            if (region) {
                char lowered[kBodyNameBytes];
                lowerName(jointName, lowered);
                BodyJointRule* rule = nullptr;
                for (BodyJointRule& r : region->joints)
                    if (r.joint == lowered)
                        rule = &r;
                if (!rule) {
                    region->joints.emplace_back();
                    rule = &region->joints.back();
                }
                *rule = BodyJointRule{};
                rule->joint = lowered;
                readJointRule(context, rule, joint);
            } else {
                readJointRule(context, nullptr, joint);
            }
            // Called after the names inside the rule have been reported, with the script's own
            // spelling and not the lowered one. It has to precede the settop, which drops the
            // string from the stack.
            joint(jointName);
            lua_settop(L, jointKeys);
        }
        lua_settop(L, regionKeys);
    }
    lua_settop(L, top);
}

// A negative index counts from the top and would point elsewhere once the walk pushes values. With
// five values on the stack, -1 becomes 5 and stays right.
int absoluteIndex(lua_State* L, int index) { return index > 0 ? index : lua_gettop(L) + index + 1; }

vec3 lerpVec3(const vec3 v[2], float t) { return v[0] + (v[1] - v[0]) * t; }
float lerpFloat(const float v[2], float t) { return v[0] + (v[1] - v[0]) * t; }

// A zero vector is returned unchanged, so an axis scaled down to nothing causes no division by
// zero and simply contributes no movement.
vec3 unitOrZero(const vec3& v)
{
    const float l = length3(v);
    return l > 0.0f ? v / l : v;
}

// Ties a region name from the scripts to the configuration byte that drives it, through a pointer
// to member.
struct BodyRegionSlider {
    const char* name;
    uint8_t CCricketCharacterVisualConfigBodyShape::*slider;
};

// Names must be lower-case here, since they are compared with lowered region names. The order
// matters twice: build applies regions in it, and the two forehead constants below are row numbers
// in this table.
const BodyRegionSlider kBodyRegions[] = {
    {"upper arms", &CCricketCharacterVisualConfigBodyShape::upperArms},
    {"lower arms", &CCricketCharacterVisualConfigBodyShape::lowerArms},
    {"lower legs", &CCricketCharacterVisualConfigBodyShape::lowerLegs},
    {"upper legs", &CCricketCharacterVisualConfigBodyShape::upperLegs},
    {"chest", &CCricketCharacterVisualConfigBodyShape::chest},
    {"shoulders", &CCricketCharacterVisualConfigBodyShape::shoulders},
    {"gut", &CCricketCharacterVisualConfigBodyShape::gut},
    {"neck width", &CCricketCharacterVisualConfigBodyShape::neckWidth},
    {"neck length", &CCricketCharacterVisualConfigBodyShape::neckLength},
    {"lankiness", &CCricketCharacterVisualConfigBodyShape::lankiness},
    {"forehead length", &CCricketCharacterVisualConfigBodyShape::foreheadLength},
    {"forehead width", &CCricketCharacterVisualConfigBodyShape::foreheadWidth},
};
constexpr int32_t kForeheadLengthRegion = 10;
constexpr int32_t kForeheadWidthRegion = 11;
// The built-in head's own forehead: where the forehead length puts it.
const vec3 kFixedForeheadOffset{0, -0.003f, 0.007f};

void applyRule(BodyAccumulator& a, const BodyJointRule& rule, float t, bool fixed, const vec3& fixedOffset)
{
    // In the fixed case the rule's own numbers are ignored: scale is 1 and the given offset stands
    // in for both translations. Otherwise values are interpolated; for scale {0.9, 1.1} and a
    // slider of 51, t is 0.2 and the scale 0.94.
    const vec3 s = fixed ? vec3{1, 1, 1} : lerpVec3(rule.scale, t);
    const vec3 w = fixed ? fixedOffset : lerpVec3(rule.worldTranslate, t);
    // The move runs along the axes as earlier regions left them, brought to unit length so that
    // their scaling does not stretch the distance. For the first region the matrix is the identity
    // and the move equals w.
    const vec3 x = unitOrZero(matrixRow(a.skinningOffset, 0));
    const vec3 y = unitOrZero(matrixRow(a.skinningOffset, 1));
    const vec3 z = unitOrZero(matrixRow(a.skinningOffset, 2));
    const vec3 move = x * w.x + y * w.y + z * w.z;
    a.skinningOffset[12] += move.x;
    a.skinningOffset[13] += move.y;
    a.skinningOffset[14] += move.z;
    matrixScaleAxes(a.skinningOffset, a.skinningOffset, s);
    const vec3 tr = fixed ? fixedOffset : lerpVec3(rule.translate, t);
    a.localOffset[12] += tr.x;
    a.localOffset[13] += tr.y;
    a.localOffset[14] += tr.z;
    // From here on values are overwritten, not added. When several regions name a joint, the last
    // one in kBodyRegions order decides its chain, growth, lists and limits, even when its rule
    // leaves them empty.
    a.ikMiddle = rule.ikMiddle;
    a.ikEnd = rule.ikEnd;
    a.growthA = fixed ? 0.0f : lerpFloat(rule.growthA, t);
    a.growthB = fixed ? 0.0f : lerpFloat(rule.growthB, t);
    a.between[0] = rule.between[0];
    a.between[1] = rule.between[1];
    a.constraints = rule.constraints;
    std::memcpy(a.limits, rule.limits, sizeof a.limits);
}

bool isIdentity(const float m[16])
{
    float identity[16];
    setIdentityMatrix(identity);
    // An exact comparison of bytes is enough: a matrix that is only nearly the identity counts as
    // different and merely costs a multiplication each frame.
    return std::memcmp(m, identity, sizeof identity) == 0;
}

int16_t entryOf(const CJointTable& joints, const char* name) { return int16_t(joints.findJoint(name)); }

} // namespace

void CBodyShapeModifierList::clear()
{
    // Only the first count records are in use, so only their names are released; this must happen
    // before count is reset.
    for (int32_t i = 0; i < count; ++i)
        modifiers[i].ikEndName.release();
    count = 0;
    skeletonScale = 1.0f;
}

void CBodyShapeModifierList::build(lua_State* L, const CCharacterSkeleton& skeleton, const CJointTable& joints,
                                   int rulesIndex, const CCricketCharacterVisualConfigBodyShape& sliders,
                                   bool fixedForehead)
{
    const int rules = absoluteIndex(L, rulesIndex);
    walkBodyRules(L, rules, nullptr, [](const char*) {});
    std::vector<BodyRegion> regions;
    walkBodyRules(L, rules, &regions, [](const char*) {});
    clear();

    std::vector<BodyAccumulator> accumulators;
    // The pointer refers into the vector and is invalid after the next emplace_back. While the
    // vector grows the result is therefore used only as a yes-or-no test; it is dereferenced
    // later, when the size is settled.
    auto accumulatorOf = [&](const std::string& joint) -> BodyAccumulator* {
        for (BodyAccumulator& a : accumulators)
            if (a.joint == joint)
                return &a;
        return nullptr;
    };
    for (const BodyRegion& region : regions)
        for (const BodyJointRule& rule : region.joints) {
            const int32_t entry = joints.findJoint(rule.joint.c_str());
            // A joint gets one accumulator however many regions name it. Unknown joints are passed
            // over, and stopping at kCapacity is what keeps modifiers[count++] within the array
            // further down.
            if (entry < 0 || accumulatorOf(rule.joint) || int32_t(accumulators.size()) >= kCapacity)
                continue;
            accumulators.emplace_back();
            BodyAccumulator& a = accumulators.back();
            a.joint = rule.joint;
            a.entry = entry;
            setIdentityMatrix(a.localOffset);
            setIdentityMatrix(a.skinningOffset);
        }
    for (int32_t r = 0; r < int32_t(sizeof kBodyRegions / sizeof kBodyRegions[0]); ++r) {
        const BodyRegion* region = nullptr;
        for (const BodyRegion& candidate : regions)
            if (candidate.name == kBodyRegions[r].name)
                region = &candidate;
        // A table row the scripts do not define changes nothing. The reverse also holds: a script
        // region with no row here is not applied, though its joints already have accumulators and
        // end up with identity records.
        if (!region)
            continue;
        // The slider is a byte, so t runs from 0 to 1 with both ends included.
        const float t = float(sliders.*kBodyRegions[r].slider) / 255.0f;
        const bool fixed = fixedForehead && (r == kForeheadLengthRegion || r == kForeheadWidthRegion);
        const vec3 fixedOffset = r == kForeheadLengthRegion ? kFixedForeheadOffset : vec3{0, 0, 0};
        for (const BodyJointRule& rule : region->joints)
            if (BodyAccumulator* a = accumulatorOf(rule.joint))
                applyRule(*a, rule, t, fixed, fixedOffset);
    }

    clear();
    debugDraw = false;
    skeletonScale = skeleton.scale().x;
    for (const BodyAccumulator& a : accumulators) {
        CBodyShapeJointModifier& m = modifiers[count++];
        // Starting from a fresh record drops everything the slot held before, including an active
        // chain target, so setIkTarget has to be called again after a rebuild.
        m = CBodyShapeJointModifier{};
        m.transformSlot = uint16_t(joints.entry(a.entry).slot);
        m.jointIndex = int16_t(a.entry);
        std::memcpy(m.localOffset, a.localOffset, sizeof m.localOffset);
        std::memcpy(m.skinningOffset, a.skinningOffset, sizeof m.skinningOffset);
        m.localOffsetIsIdentity = isIdentity(m.localOffset) ? 1 : 0;
        const int16_t middle = a.ikMiddle.empty() ? -1 : entryOf(joints, a.ikMiddle.c_str());
        const int16_t end = a.ikEnd.empty() ? -1 : entryOf(joints, a.ikEnd.c_str());
        // A chain names three joints of the table; short of that there is none.
        if (middle < 0 || end < 0)
            continue;
        // Reached only by joints with a complete chain. For the others the record keeps its
        // offsets, while lists, constraints and growth stay at zero.
        m.ikMiddleJoint = middle;
        m.ikEndJoint = end;
        m.ikEndName = paString::fromCString(a.ikEnd.c_str());
        // List a fills places 0 to 2 and list b places 3 to 5; the second name found for b lands
        // at 1 * 3 + 1 = 4. Names missing from the table are skipped and the later ones close up.
        for (int k = 0; k < 2; ++k)
            for (const std::string& name : a.between[k]) {
                const int16_t e = entryOf(joints, name.c_str());
                if (e >= 0)
                    m.inBetweenJoints[k * 3 + m.inBetweenCount[k]++] = e;
            }
        for (size_t c = 0; c < a.constraints.size(); ++c) {
            const int16_t e = entryOf(joints, a.constraints[c].c_str());
            if (e < 0)
                continue;
            // Read with c but written with constraintCount, so a limit stays with its own joint.
            // If the first joint is missing, the second joint and its limit both go to place 0.
            m.constraintLimits[m.constraintCount] = a.limits[c];
            m.constraintJoints[m.constraintCount++] = e;
        }
        m.boneGrowth[0] = a.growthA;
        m.boneGrowth[1] = a.growthB;
    }
}

void CBodyShapeModifierList::applyLocalOffsets(CCharacterSkeleton& skeleton) const
{
    for (int32_t i = 0; i < count; ++i) {
        const CBodyShapeJointModifier& m = modifiers[i];
        // The bound on the slot skips records whose transform does not exist in this skeleton.
        if (!m.localOffsetIsIdentity && m.transformSlot < skeleton.jointCount())
            skeleton.premultiplyLocal(m.transformSlot, m.localOffset);
    }
}

CBodyShapeJointModifier* CBodyShapeModifierList::findByEndJoint(const char* endJoint)
{
    // The wanted name is hashed once, with letters lowered, and compared with the hash of each
    // stored chain end.
    const uint32_t hash = fnv1aHashLower(endJoint, kFnvOffsetBasis);
    for (int32_t i = 0; i < count; ++i)
        if (!modifiers[i].ikEndName.isNull() &&
            fnv1aHashLower(modifiers[i].ikEndName.c_str(), kFnvOffsetBasis) == hash)
            return &modifiers[i];
    return nullptr;
}

bool CBodyShapeModifierList::setIkTarget(const CJointTable* joints, const char* endJoint, const char* referenceA,
                                         const char* referenceB, const char* targetJoint, const vec3& position)
{
    CBodyShapeJointModifier* m = findByEndJoint(endJoint);
    if (!joints || !joints->isLinked()) {
        if (m)
            m->ikTargetActive = 0;
        return true;
    }
    // No chain ending at this joint means there is nothing to aim, which counts as success and not
    // as a missing name.
    if (!m)
        return true;
    const int32_t a = joints->findJoint(referenceA);
    const int32_t b = joints->findJoint(referenceB);
    // Without a target joint the index is a placeholder 0; ikTargetHasJoint tells the reader of
    // the record whether it means anything.
    const int32_t target = targetJoint ? joints->findJoint(targetJoint) : 0;
    // All names are resolved before the first write, so a failed call leaves the previous target
    // as it was.
    if (a < 0 || b < 0 || target < 0)
        return false;
    m->ikReferenceJoints[0] = int16_t(a);
    m->ikReferenceJoints[1] = int16_t(b);
    m->ikTargetJoint = int16_t(target);
    m->ikTargetHasJoint = targetJoint ? 1 : 0;
    m->ikTargetPosition = position;
    m->ikTargetActive = 1;
    return true;
}

void addBodyShapeJoints(lua_State* L, CJointTable& joints, int rulesIndex)
{
    const int rules = absoluteIndex(L, rulesIndex);
    // This first walk only checks. A rule error must surface here, before addJoint has been called
    // for anything.
    walkBodyRules(L, rules, nullptr, [](const char*) {});
    for (const char* limb : {"leftleg", "rightleg", "leftforearm", "rightforearm"})
        joints.addJoint(limb, true);
    // Again without containers: the walk is repeated just for its callback, which reports joint
    // keys and the names inside rules alike.
    walkBodyRules(L, rules, nullptr, [&](const char* joint) { joints.addJoint(joint, false); });
}
