// The blob kernels take a script's word on trust (decompression writes
// through a parameter word, the copy fills output 0 to its own size), so
// they are native-only: a script binding one gets a Lua error naming the
// type, and the record stays unbound.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/asset/asset_lua_support.h"
#include "tests/engine/asset/blob_test_support.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BlobJobScripts, NativeOnlyKernelsAreNotBoundFromScripts)
{
    paJobType::registerAll();
    // The program's native library binds the job classes; the shared state
    // of these tests has only the registration list's.
    static const bool bound = [] {
        lua_State* L = assettest::luaState();
        lua_getglobal(L, "native");
        paLuaTableScope scope(L);
        luaRegisterCJobManager(scope);
        return true;
    }();
    (void)bound;
    assettest::setGlobalObject("blobJobs", blobtest::jobManager(), &g_CJobManagerClassInfo);
    ASSERT_EQ(assettest::run("blobJob = blobJobs:createJob()"), "");
    for (const char* type : {"paBlobDecompression_job_", "paBlobMemcpy_job_", "paJobRaiseSignal_job_"}) {
        const std::string error = assettest::run(std::string("blobJob:bind('") + type + "')");
        EXPECT_NE(error.find(std::string("job type \"") + type + "\" is native-only: scripts cannot bind it"),
                  std::string::npos)
            << error;
        EXPECT_NE(assettest::run("blobJob:push(blobJobs:getDefaultJobQueue(0), 0)").find("a job without a type"),
                  std::string::npos)
            << type << " left the record bound";
    }
    EXPECT_EQ(assettest::run("blobJob:dispose(blobJobs) blobJob = nil blobJobs = nil"), "");
}

} // namespace
