/*
 * Creates the textures that composed player maps are drawn into, and holds the started and done
 * flags that the compression queue steps through. The managers, file system and source are watched
 * rather than owned, so methods fetch them anew and test for null. dispose gives back the private
 * resources and may run more than once.
 */
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"

#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"

namespace {

// Maps stay uncompressed: jobs of these types complete at once.
void noCompressionWork(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}

} // namespace

// Both job types share the empty work function and differ just in name.
paJobType g_characterTextureCompressorJobType(&noCompressionWork, "paCricketCharacterTextureCompressor_job_");
paJobType g_characterTextureUpdateSubresourceJobType(&noCompressionWork,
                                                     "paCricketCharacterTextureUpdateSubresource_job_");

using Compressor = CCricketCharacterTextureCompressor;

Compressor::CCricketCharacterTextureCompressor(paTextureManager* textures, CJobManager* jobs, paFileSystem* files,
                                      CCricketCharacterTextureSource* source)
{
    m_textures.reset(textures);
    m_jobs.reset(jobs);
    m_files.reset(files);
    m_source.reset(source);
}

Compressor::~CCricketCharacterTextureCompressor() { dispose(); }

CTexture2* Compressor::createTarget(const char* name)
{
    paTextureManager* textures = m_textures.get();
    CCricketCharacterTextureSource* source = m_source.get();
    // A source without work targets reports a width of 0, so a disposed source is refused here
    // too.
    if (!textures || !source || !name || source->getWidth() <= 0)
        return nullptr;
    CTextureParams params(name);
    params.width = source->getWidth();
    params.height = source->getHeight();
    params.depth = 1;
    params.isRenderTarget = true;
    // Unlike the source's own work targets, which are made without mip levels.
    params.isMipMapped = true;
    params.format = 0;
    params.type = 1;
    params.msaa = 0;
    return textures->create(params);
}

// Scripts can call this before the destructor does. The pointers are nulled at the end, so the
// second run finds nothing to give back.
void Compressor::dispose()
{
    paFree(m_bufferA);
    paFree(m_bufferB);
    m_bufferA = m_bufferB = nullptr;
    // The staging texture is unloaded just while its manager still exists; the pointer is dropped
    // either way.
    if (m_staging && m_textures.get())
        m_staging->unload();
    m_staging = nullptr;
    if (CJobManager* jobs = m_jobs.get()) {
        // deleteJob waits for a job still running.
        if (m_jobB)
            jobs->deleteJob(m_jobB);
        if (m_jobA)
            jobs->deleteJob(m_jobA);
        if (m_jobList)
            jobs->deleteJobList(m_jobList);
    }
    // Cleared even when the job manager is gone, since the jobs and the list belong to it.
    m_jobA = m_jobB = nullptr;
    m_jobList = nullptr;
}

// ---- Lua ------------------------------------------------------------------------------

paLuaClassInfo g_CCricketCharacterTextureCompressorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterTextureCompressor, g_CCricketCharacterTextureCompressorRegistration);

// Scripts can construct the compressor and dispose of it; createTarget is left to C++ callers.
void luaRegisterCCricketCharacterTextureCompressor(paLuaTableScope& scope)
{
    luaBeginClass<Compressor>(scope, "CCricketCharacterTextureCompressor")
        .ownedConstructor<paTextureManager*, CJobManager*, paFileSystem*, CCricketCharacterTextureSource*>()
        .method("dispose", &Compressor::dispose);
}
