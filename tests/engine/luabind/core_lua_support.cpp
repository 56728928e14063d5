/*
 * Gives each test a Lua state whose `native` table holds two record classes, a job manager and a
 * release counter. SetUp builds the base state, registers the job types, makes the manager and
 * then binds. The functions scripts call take no fixture, so they reach the manager and the count
 * through globals that SetUp refills. TearDown runs in the opposite order, the state before the
 * manager.
 */
#include "core_lua_support.h"

#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"
#include "tests/support/lua_run.h"

paLuaClassInfo g_CTestRecordClassInfo;
paLuaClassInfo g_CTestFetchRecordClassInfo;
int g_testRecordReleases = 0;

namespace {

CJobManager* g_manager = nullptr;

// Adds to output 0 without clearing it first, so ids already in the buffer stay. Each parameter
// word is cut to its low byte: 259 inserts id 3.
void setsKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t)
{
    CIdSet* out = static_cast<CIdSet*>(outputs[0].data);
    for (int32_t i = 0; i < job->paramCount; ++i)
        out->insert(uint8_t(job->params[i]));
    for (int32_t i = 0; i < inputCount; ++i) {
        if (inputs[i].size != CIdSet::kFetchSize)
            continue;
        const CIdSet* in = static_cast<const CIdSet*>(inputs[i].data);
        for (int32_t w = 0; w < 4; ++w)
            out->words[w] |= in->words[w];
    }
}

// What the kernel writes through and reads: output 0 a whole CIdSet, and
// every input of a CIdSet's size present.
bool checkSetsJob(const CJob& job, paJobFault* fault)
{
    // The count is tested first, so outputs[0] is not read when the job has none.
    if (job.outputCount < 1 || !job.outputs[0].data || job.outputs[0].size != CIdSet::kFetchSize)
        return fault->set("%s: output 0 must be a CIdSet", kTestSetsJobName);
    // Inputs of another size may lack data, because the kernel skips them.
    for (int32_t i = 0; i < job.inputCount; ++i)
        if (job.inputs[i].size == CIdSet::kFetchSize && !job.inputs[i].data)
            return fault->set("%s: input %d has no data", kTestSetsJobName, i);
    return true;
}

paJobType g_setsType(&setsKernel, kTestSetsJobName, &checkSetsJob);

CJobManager* jobManager() { return g_manager; }
int recordReleases() { return g_testRecordReleases; }

void recordDefault(lua_State*, void* value) { *static_cast<CTestRecord*>(value) = CTestRecord{7, 0.0f, 0}; }
void recordRelease(const paLuaClassInfo*, void*) { ++g_testRecordReleases; }

void registerJobAndIdTestClasses(paLuaTableScope& scope)
{
    luaBeginValueClass<CTestRecord>(scope, "CTestRecord")
        .field("a", &CTestRecord::a)
        .field("b", &CTestRecord::b)
        .field("c", &CTestRecord::c);
    g_CTestRecordClassInfo.defaultConstruct = recordDefault;
    g_CTestRecordClassInfo.release = recordRelease;
    luaBeginValueClass<CTestFetchRecord>(scope, "CTestFetchRecord")
        .field("a", &CTestFetchRecord::a)
        .field("c", &CTestFetchRecord::c)
        .fetchSize();

    paLuaTableScope test = scope.openSubTable("test");
    luaAddStaticFunction(test.state(), "jobManager", paLuaDetail::Static<decltype(&jobManager)>::kThunk,
                         reinterpret_cast<void*>(&jobManager));
    luaAddStaticFunction(test.state(), "recordReleases", paLuaDetail::Static<decltype(&recordReleases)>::kThunk,
                         reinterpret_cast<void*>(&recordReleases));
}

} // namespace

void CoreLuaFixture::SetUp()
{
    LuaFixture::SetUp();
    paJobType::registerAll();
    manager = jobtest::makeManager(2);
    g_manager = manager;
    // The counter outlives a fixture, so releases from an earlier test would otherwise be counted
    // here.
    g_testRecordReleases = 0;
    // The scope works on the table pushed here and must end before the stack check, which expects
    // the table gone.
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        registerJobAndIdTestClasses(scope);
    }
    ASSERT_EQ(lua_gettop(L), 0);
}

void CoreLuaFixture::TearDown()
{
    LuaFixture::TearDown(); // the state first: its values only point at records
    g_manager = nullptr;
    delete manager;
    manager = nullptr;
}

void* CoreLuaFixture::globalPointer(const char* name)
{
    lua_getglobal(L, name);
    // The userdata block holds a pointer to the object, hence the extra dereference. A global of
    // another type gives null.
    void* pointer = lua_type(L, -1) == LUA_TUSERDATA ? *static_cast<void* const*>(lua_touserdata(L, -1)) : nullptr;
    lua_settop(L, -2);
    return pointer;
}

std::string CoreLuaFixture::eval(const std::string& expression)
{
    return tvtest::evalLua(L, expression);
}
