#pragma once
// Lua helpers that build one table in ways that lua_next walks differently
// (what two machines' states may do):
//   keyOrderBuild(entries): entries is a list of {key, value}, filled in list
//     order.
//   keyOrderScrambled(entries, otherRaw): the same table, built by filling
//     decoy keys (so that the table grows), the entries from another start
//     and direction, and then deleting the decoys; of up to 64 such builds,
//     the first whose walk differs from otherRaw (a keyOrderRaw of another
//     copy, maybe in another state).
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
    local n = #entries
    for variant = 1, 64 do
        t = {}
        local decoys = 3 * variant
        for i = 1, decoys do t["decoy" .. variant .. "_" .. i] = i end
        -- Each variant starts the entries at another place, both ways round,
        -- so that colliding keys chain in other orders too.
        for step = 0, n - 1 do
            local i = variant % 2 == 0 and (variant + step) % n + 1 or (variant - step) % n + 1
            t[entries[i][1]] = entries[i][2]
        end
        for i = 1, decoys do t["decoy" .. variant .. "_" .. i] = nil end
        if keyOrderRaw(t) ~= otherRaw then return t end
    end
    return t
end
)lua";

} // namespace tvtest
