#pragma once
// A Lua state with the core's script classes (jobs, ids, id pools, data
// buffers) bound into `native` next to the bridge's test classes, a job
// manager for the scripts (native.test.jobManager()), a test kernel and a
// value record class for pools.
#include "lua_test_support.h"

#include "engine/core/jobs/paJob.h"

#include <cstdint>
#include <string>

class CJobManager;

// A 12-byte record: its default has a = 7, and every release is counted.
struct CTestRecord {
    int32_t a;
    float b;
    int32_t c;
};
PA_LUA_VALUE_CLASS(CTestRecord, g_CTestRecordClassInfo);

// The same 12 bytes as a fetch record of the plain kind: its fetch size is 16.
struct CTestFetchRecord {
    int32_t a;
    float b;
    int32_t c;
};
PA_LUA_VALUE_CLASS(CTestFetchRecord, g_CTestFetchRecordClassInfo);

// "testScriptSets_job_": output 0 is a CIdSet; it receives the id of every
// parameter word and every member of each 16-byte input (a CIdSet). It is
// script-pushable: its check wants output 0 a whole CIdSet.
constexpr const char* kTestSetsJobName = "testScriptSets_job_";

class CoreLuaFixture : public LuaFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The native object held by the userdata in a global.
    template <class T>
    T* global(const char* name)
    {
        return static_cast<T*>(globalPointer(name));
    }
    void* globalPointer(const char* name);
    // A Lua expression's value as a string (tostring).
    std::string eval(const std::string& expression);

    CJobManager* manager = nullptr;
};

extern int g_testRecordReleases;
