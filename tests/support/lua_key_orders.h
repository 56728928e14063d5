#pragma once
// Lua helpers that build one table in ways that lua_next walks differently
// (what two machines' states may do):
//   keyOrderBuild(entries): entries is a list of {key, value}, filled in list
//     order.
//   keyOrderScrambled(entries, otherRaw): the same table, built by filling
//     decoy keys (so that the table grows), the entries in reverse and then
//     deleting the decoys; of a few such builds, the first whose walk differs
//     from otherRaw (a keyOrderRaw of another copy, maybe in another state).
//   keyOrderRaw(t): the keys as pairs() walks them, joined by ",".
// Run kLuaKeyOrderHelpers in a state before use.
namespace tvtest {

inline constexpr const char* kLuaKeyOrderHelpers = R"lua(
function keyOrderBuild(entries)
    local t = {}
    for _, e in ipairs(entries) do t[e[1]] = e[2] end
    return t
end
function keyOrderRaw(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = tostring(k) end
    return table.concat(keys, ",")
end
function keyOrderScrambled(entries, otherRaw)
    local t
    for variant = 1, 16 do
        t = {}
        for i = 1, 5 * variant do t["decoy" .. i] = i end
        for i = #entries, 1, -1 do t[entries[i][1]] = entries[i][2] end
        for i = 1, 5 * variant do t["decoy" .. i] = nil end
        if keyOrderRaw(t) ~= otherRaw then return t end
    end
    return t
end
)lua";

} // namespace tvtest
