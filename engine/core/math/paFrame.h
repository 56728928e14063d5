#pragma once
// A rigid placement with per-axis scale: rotation, translation, scale.
//
// Two conventions meet here and differ on purpose: transformPoint and compose
// scale after rotating (s * (q p q*)), while the matrix form scales before
// rotating (q (s * p) q*). They agree when the three scale components are
// equal. No operation normalises q.
//
// Matrices are 16 floats in rows; a point is a row vector multiplied from the
// left: rows 0-2 are the images of the x, y and z axes (fourth entry 0) and
// row 3 is the translation (fourth entry 1).
#include "engine/core/math/paQuat.h"

class paString;

struct frame {
    quat q;
    vec3 t;
    vec3 s;

    // {q, p, (1, 1, 1)}.
    static frame fromQuatPos(const quat& q, const vec3& p);
    // Scale from the row lengths, rotation from the normalised rows,
    // translation from row 3. A zero row gives non-finite values.
    static frame fromMatrix(const float m[16]);
    // Rows 0-2: the rotation's rows scaled by s.x, s.y, s.z; row 3: t.
    void toMatrix(float m[16]) const;
    // q = a.q * b.q; t = a.t + a.s * (a.q b.t a.q*); s = a.s * b.s.
    static frame compose(const frame& a, const frame& b);
    // Conjugate rotation, reciprocal scale, translation -(q' t q'*): the
    // translation ignores the scale, so compose(f, inverse(f)) is the
    // identity only for a unit rotation and unit scale.
    static frame inverse(const frame& f);
    // t + s * (q p q*).
    vec3 transformPoint(const vec3& p) const;
    // The text of toText below (at most 259 characters).
    static paString toString(const frame& f);
    // All 48 bytes identical: -0 differs from 0, equal NaN bits are equal.
    static bool equals(const frame& a, const frame& b) { return std::memcmp(&a, &b, sizeof(frame)) == 0; }
};

static_assert(sizeof(frame) == 48 && std::is_trivially_copyable_v<frame> && std::is_standard_layout_v<frame>);

inline bool operator==(const frame& a, const frame& b) { return frame::equals(a, b); }

// "[q: %.3f %.3f %.3f %.3f][t: %.3f %.3f %.3f][s: %.3f %.3f %.3f]" into a
// caller buffer, cut to fit; returns the number of characters stored.
int32_t toText(char* out, int32_t capacity, const frame& f);

// ---- Lua value class "frame": 48-byte instances whose fourth words are 0;
// properties q, t and s read copies and write copies in.
PA_LUA_VALUE_CLASS(frame, g_frameClassInfo);
void luaRegisterFrame(paLuaTableScope& scope);
