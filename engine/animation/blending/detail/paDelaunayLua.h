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

// Appends one table of `width` point indices per row to the table at
// `table`: index(r, j) gives entry j of row r.
template <class Index>
void delaunayAppendRows(lua_State* L, int table, int32_t rows, int32_t width, Index index)
{
    luaL_checktype(L, table, LUA_TTABLE);
    for (int32_t r = 0; r < rows; ++r) {
        lua_createtable(L, width, 0);
        for (int32_t j = 0; j < width; ++j) {
            lua_pushinteger(L, index(r, j));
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

// The Lua methods both blenders bind as they are (B has view() and
// getCurrentTriangle()).
// getTriangles: appends one {i, j, k} per triangle to the script's table.
template <class B>
void delaunayLuaTriangles(const B& blender, lua_State* L, paLuaAny table)
{
    const auto view = blender.view();
    delaunayAppendRows(L, table.index, view.triangleCount(), 3,
                       [&](int32_t t, int32_t k) { return view.corner(t, k); });
}

// getEdges: appends one {i, j} per edge to the script's table.
template <class B>
void delaunayLuaEdges(const B& blender, lua_State* L, paLuaAny table)
{
    const auto view = blender.view();
    delaunayAppendRows(L, table.index, view.edgeCount(), 2, [&](int32_t e, int32_t j) { return view.edge(e, j); });
}

template <class B>
void delaunayLuaDebugRender(const B& blender, const vec2& origin, bool mirror)
{
    delaunayDebugRender(blender.view(), origin, mirror, blender.getCurrentTriangle());
}
