#pragma once
// What the two blend spaces' Lua methods share: reading a point table,
// filling result tables and handing the edges to the debug-line hook.
#include "engine/core/base/paDebugDraw.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdint>

// Reads entries 1, 2, ... of the table at `table` until the first nil: the
// numbers under "x" and "y" of each, the first `max` of them into xy (pairs).
// A non-table entry or a missing number is a Lua error naming the entry.
// Answers how many entries there were (may exceed max).
int32_t delaunayReadPoints(lua_State* L, int table, const char* who, int32_t max, double* xy);

// result[corner] = weight for the three corners (0-based point indices).
void delaunayFillResult(lua_State* L, int table, const int32_t corners[3], const float weights[3]);

// Appends {i, j, k} per triangle, or {i, j} per edge, to the table at `table`.
template <class V>
void delaunayAppendTriangles(lua_State* L, int table, const V& view)
{
    luaL_checktype(L, table, LUA_TTABLE);
    for (int32_t t = 0; t < view.triangleCount(); ++t) {
        lua_createtable(L, 3, 0);
        for (int32_t k = 0; k < 3; ++k) {
            lua_pushinteger(L, view.corner(t, k));
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, table, int(lua_objlen(L, table)) + 1);
    }
}

template <class V>
void delaunayAppendEdges(lua_State* L, int table, const V& view)
{
    luaL_checktype(L, table, LUA_TTABLE);
    for (int32_t e = 0; e < view.edgeCount(); ++e) {
        lua_createtable(L, 2, 0);
        for (int32_t j = 0; j < 2; ++j) {
            lua_pushinteger(L, view.edge(e, j));
            lua_rawseti(L, -2, j + 1);
        }
        lua_rawseti(L, table, int(lua_objlen(L, table)) + 1);
    }
}

// Each edge from `origin` on the ground (x negated when mirroring), flagged
// when it is a side of the current triangle.
template <class V>
void delaunayDebugRender(const V& view, const vec2& origin, bool mirror, int32_t current)
{
    const float side = mirror ? -1.0f : 1.0f;
    for (int32_t e = 0; e < view.edgeCount(); ++e) {
        const int32_t a = view.edge(e, 0);
        const int32_t b = view.edge(e, 1);
        bool inCurrent = false;
        if (current >= 0 && current < view.triangleCount()) {
            int32_t hits = 0;
            for (int32_t k = 0; k < 3; ++k)
                hits += view.corner(current, k) == a || view.corner(current, k) == b;
            inCurrent = hits == 2;
        }
        const vec3 from(origin.x + side * float(view.x(a)), 0.0f, origin.y + float(view.y(a)));
        const vec3 to(origin.x + side * float(view.x(b)), 0.0f, origin.y + float(view.y(b)));
        debugDrawLine(from, to, vec4(1.0f, 1.0f, 1.0f, 1.0f), inCurrent ? 1.0f : 0.0f);
    }
}
