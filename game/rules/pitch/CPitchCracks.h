#pragma once
// The cracks of a worn pitch: polylines on the ground that the scripts lay
// out (CPitchCracksShape), which the ball's physics queries at a bounce and
// the pitch-wear renderer draws, and how far each crack vertex has opened
// (CPitchCracksState, a small record saved with the match). A hit on a crack
// is described by a CPitchCrackImpactData, which can cross to the other
// machine.
#include "engine/core/math/paVector.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;
class paSerialiser;
struct CPitchCracksState;

constexpr int32_t kPitchCrackMaxVertices = 64;

// Where a hit lies on a crack: its segments (vertices - 1), the index of its
// first vertex, and the position along it in vertices (segment + fraction).
struct CPitchCrackImpactData {
    int32_t crackQuadCount = 0;
    int32_t crackOffset = 0;
    float closestVertex = 0.0f;

    // The network form: both integers as signed 32-bit values, then the
    // float's bits as an unsigned 32-bit value. False when the block failed.
    bool serialise(paSerialiser& s);
};
static_assert(std::is_trivially_copyable_v<CPitchCrackImpactData>);

// The polymorphic form the marshaller codes under the registry name
// "CPitchCrackImpactData"; its type name is "paPitchCrackImpactData".
class paPitchCrackImpactData final : public paSerialisable<paPitchCrackImpactData> {
public:
    static constexpr const char* kRegisteredName = "CPitchCrackImpactData";

    paPitchCrackImpactData() = default;
    explicit paPitchCrackImpactData(const CPitchCrackImpactData& value) : data(value) {}
    static paString typeName();

    bool serialiseFields(paSerialiser& s) { return data.serialise(s); }
    // The Lua form: a CPitchCrackImpactData value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    CPitchCrackImpactData data;
};

// The answer of a query: the segment used, the closest point found, the
// point at the found fraction, the distance, the alpha there, and the crack.
struct CPitchCrackQuery {
    vec2 from;
    vec2 to;
    vec2 closestVertexPos;
    vec2 contactPos;
    float distance = 0.0f;
    float alpha = 0.0f;
    int32_t index = -1; // among the accepted cracks; -1 when none
    CPitchCrackImpactData impactData;
    bool found = false;
};
static_assert(std::is_trivially_copyable_v<CPitchCrackQuery>);

// One visibility value (0 to 1) per crack vertex. Its image is saved and
// sent as it lies: {count, capacity 64, two zero words, 64 floats}.
struct CPitchCrackAlphas {
    int32_t count = 0;
    int32_t capacity = kPitchCrackMaxVertices;
    int32_t reserved[2] = {};
    float values[kPitchCrackMaxVertices] = {};

    // The stored count, bounded by the array.
    int32_t size() const { return count < 0 ? 0 : (count > kPitchCrackMaxVertices ? kPitchCrackMaxVertices : count); }
    bool isSound() const
    {
        return count >= 0 && count <= kPitchCrackMaxVertices && capacity == kPitchCrackMaxVertices && !reserved[0] &&
               !reserved[1];
    }
};
static_assert(sizeof(CPitchCrackAlphas) == 272);

class CPitchCracksShape {
public:
    static constexpr float kQueryRadius = 0.05f;
    // Half the width of a crack as the crack renderer draws it.
    static constexpr float kHalfWidth = 0.02f;

    // Native form of rebuildFromLua: each crack's points and opacity. Cracks
    // of fewer than 2 points are skipped; the first crack that would reach
    // 64 vertices stops the pass. The answer per crack is 0 when accepted,
    // 1 for fewer than 2 points, 2 for over the limit (when results is given).
    struct CrackInput {
        const vec2* points;
        int32_t pointCount;
        float opacity;
    };
    enum CrackOutcome : int32_t { Accepted = 0, LessThan2Points = 1, LimitExceeded = 2 };
    void rebuild(const CrackInput* cracks, int32_t crackCount, CrackOutcome* outcomes = nullptr);

    // The crack nearest to p within 0.05 (found false when none).
    void query(const vec2& p, CPitchCrackQuery* out) const;
    // A state whose count is 0 is first given the shape's vertex count; then
    // the shape's alphas are copied from it.
    void copyFromState(CPitchCracksState* state);

    int32_t vertexCount() const { return m_vertexCount; }
    int32_t crackCount() const { return m_crackCount; }
    const vec2& vertex(int32_t i) const { return m_vertices[i]; }
    float alpha(int32_t i) const { return m_alpha[i]; }
    int32_t crackStart(int32_t i) const { return m_crackStart[i]; }
    int32_t crackVertexCount(int32_t i) const { return m_crackVertexCount[i]; }
    int32_t alphaCount() const { return m_alphaCount; }

    int32_t changeIndex = 0;
    float queryRadius = kQueryRadius;
    float halfWidth = kHalfWidth;
    bool rebuilt = false;

private:
    friend struct CPitchCracksState;

    float m_alpha[kPitchCrackMaxVertices] = {};
    int32_t m_alphaCount = 0;
    vec2 m_vertices[kPitchCrackMaxVertices];
    int32_t m_vertexCount = 0;
    int32_t m_crackStart[kPitchCrackMaxVertices] = {};
    int32_t m_crackVertexCount[kPitchCrackMaxVertices] = {};
    int32_t m_crackCount = 0;
};

struct CPitchCracksState : public paSchemaRecord<CPitchCracksState> {
    CPitchCrackAlphas crackAlpha;
    int32_t changeIndex = -1;

    // Opens the crack around the hit: nothing unless strength is a finite
    // number above 0 and the data names vertices this state holds (at least
    // one segment, a first vertex from 0, the last below the alpha count, a
    // finite position).
    void impact(const CPitchCrackImpactData& data, float strength);
    // Copy the alphas, then count one change.
    void initialiseFromShape(const CPitchCracksShape& shape);
    void copyFrom(const CPitchCracksState& other);
    // The shape takes the state's alphas and change index.
    void applyStateToShape(CPitchCracksShape* shape) const;
    // Moves each shape alpha towards the state's by at most step.
    void animateStateToShape(CPitchCracksShape* shape, float step) const;

    // "crackAlpha" 272 (the image as it lies), "changeIndex" 4.
    static std::span<const paSchemaField> schemaFields();
    // A read fails, with the state unchanged, when a field lies outside the
    // buffer or the stored alphas' count or fixed words are not what they hold.
    bool acceptRead() const;
};
static_assert(sizeof(CPitchCracksState) == 276 && std::is_trivially_copyable_v<CPitchCracksState>,
              "the crack state is 276 bytes of the match state's image");

PA_LUA_VALUE_CLASS(CPitchCrackImpactData, g_CPitchCrackImpactDataClassInfo);
PA_LUA_VALUE_CLASS(CPitchCrackQuery, g_CPitchCrackQueryClassInfo);
PA_LUA_CLASS(CPitchCracksShape, g_CPitchCracksShapeClassInfo);
PA_LUA_CLASS(CPitchCracksState, g_CPitchCracksStateClassInfo);
extern int32_t g_CPitchCracksRegistration;
// "CPitchCrackImpactData" (read-only), "CPitchCrackImpactEvent" (the
// physics' crack impact event: impactData and impactStrength, read and
// write; zeroed when made), "CPitchCrackQuery" (read-only, index 1-based),
// "CPitchCracksShape" and "CPitchCracksState" (constructible).
void luaRegisterCPitchCracks(paLuaTableScope& scope);
