-- Checks shared by the Lua test scripts and chunks. The harnesses load this
-- file into every state before the tests' code runs (tvtest::loadLuaChecks).
-- Failures are raised at the caller's line.

-- Calls f, which must raise an error whose text holds fragment (plain text,
-- optional); returns the error.
function expectError(f, fragment)
    local ok, err = pcall(f)
    if ok then error("expected an error", 2) end
    if fragment and not string.find(tostring(err), fragment, 1, true) then
        error("error '" .. tostring(err) .. "' lacks '" .. fragment .. "'", 2)
    end
    return err
end

-- Whether two numbers differ by at most tol (1e-5 when not given).
function near(a, b, tol)
    return math.abs(a - b) <= (tol or 1e-5)
end

-- Checks the components of a vector: nearV(v, x, y, z [, tol]) for a vec3,
-- nearV(v, x, y [, tol]) for a vec2.
function nearV(v, x, y, ...)
    if native and getmetatable(v) == native.vec2 then
        local tol = ...
        if not (near(v.x, x, tol) and near(v.y, y, tol)) then
            error(string.format("got (%g, %g), want (%g, %g)", v.x, v.y, x, y), 2)
        end
        return
    end
    local z, tol = ...
    if not (near(v.x, x, tol) and near(v.y, y, tol) and near(v.z, z, tol)) then
        error(string.format("got (%g, %g, %g), want (%g, %g, %g)", v.x, v.y, v.z, x, y, z), 2)
    end
end

-- Checks the components of a quaternion against another.
function nearQ(q, r, tol)
    if not (near(q.x, r.x, tol) and near(q.y, r.y, tol) and near(q.z, r.z, tol) and near(q.w, r.w, tol)) then
        error("got " .. tostring(q) .. ", want " .. tostring(r), 2)
    end
end
