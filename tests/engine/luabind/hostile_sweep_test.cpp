// The hostile sweep (tests/support/lua/sweep.lua) over the bridge's test
// classes and the core classes: every kind of binding the builder makes
// (methods, statics, fields, properties, array access, iterators, handles,
// values, enums, comparisons, text) meets bad values as self and arguments.
#include "core_lua_support.h"

#include "tests/support/lua_run.h"

namespace {

class HostileSweep : public LuaFixture {};

TEST_F(HostileSweep, TestAndCoreClassesRaiseOnlyLuaErrors)
{
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        report = hostileSweep(native, {
            lightUserdata = native.CTestBase.__classinfo,
            makers = {
                CTestBase = function() return native.CTestBase.create(1) end,
                CTestDerived = function() return native.CTestDerived.createDerived(2) end,
                CTestArray = function() return native.test.getArray() end,
            },
            skip = {
                -- Test helpers that free a native object scripts may still
                -- hold: the contract is the caller's, on purpose.
                ["CTestBase.destroy"] = "frees what a script holds",
                ["CTestDerived.destroy"] = "frees what a script holds",
            },
        })
        assert(report.classes >= 20, report.classes)
        for _, name in ipairs({"CTestBase", "CTestDerived", "CTestBag", "CTestHandle", "CTestArray",
                               "CDataBuffer", "CStringList", "CRingBuffer", "vec3", "CTestScore"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
}

// The job classes with a live manager: records, lists and queues made from
// it meet the same bad values.
class JobHostileSweep : public CoreLuaFixture {};

TEST_F(JobHostileSweep, JobClassesRaiseOnlyLuaErrors)
{
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        local mgr = native.test.jobManager()
        report = hostileSweep(native, {
            lightUserdata = native.CJob.__classinfo,
            makers = {
                CJobManager = function() return mgr end,
                CJobQueue = function() return mgr:getDefaultJobQueue(0) end,
                CJob = function() return mgr:createJob("swept") end,
                CJobList = function() return mgr:createJobList(2) end,
            },
            skip = {
                -- Test helpers that free a native object scripts may still
                -- hold: the contract is the caller's, on purpose.
                ["CTestBase.destroy"] = "frees what a script holds",
                ["CTestDerived.destroy"] = "frees what a script holds",
            },
        })
        for _, name in ipairs({"CJobManager", "CJobQueue", "CJob", "CJobList"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
}

} // namespace
