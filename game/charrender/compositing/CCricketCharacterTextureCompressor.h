#pragma once
// The per-player step after composing: the map the source drew is meant to
// end up block-compressed in the player's texture. Maps are drawn straight
// into the player's texture and kept uncompressed, so the compressor only
// paces the compression queue (started when an item begins, done a step
// later) and makes the players' map targets; its jobs, staging texture and
// buffers stay empty, and dispose gives back whatever is there.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CCricketCharacterTextureSource;
class CJob;
class CJobList;
class CJobManager;
class CTexture2;
class paFileSystem;
class paTextureManager;

class CCricketCharacterTextureCompressor {
public:
    CCricketCharacterTextureCompressor(paTextureManager* textures, CJobManager* jobs, paFileSystem* files,
                                       CCricketCharacterTextureSource* source);
    ~CCricketCharacterTextureCompressor();
    CCricketCharacterTextureCompressor(const CCricketCharacterTextureCompressor&) = delete;
    CCricketCharacterTextureCompressor& operator=(const CCricketCharacterTextureCompressor&) = delete;

    // A mip-mapped A8R8G8B8 render target of the source's work size under
    // the name (the existing texture when the name is known), with one
    // reference for the caller; null without a manager or source.
    CTexture2* createTarget(const char* name);
    void dispose();

    CCricketCharacterTextureSource* source() const { return m_source.get(); }

    bool started = false;
    bool done = false;

private:
    paLuaWatched<CCricketCharacterTextureSource> m_source;
    paLuaWatched<paFileSystem> m_files;
    paLuaWatched<CJobManager> m_jobs;
    paLuaWatched<paTextureManager> m_textures;
    CJobList* m_jobList = nullptr;     // lifetime: m_jobs'; nothing makes it yet
    CJob* m_jobA = nullptr;            // lifetime: m_jobs'; nothing makes it yet
    CJob* m_jobB = nullptr;            // lifetime: m_jobs'; nothing makes it yet
    CTexture2* m_staging = nullptr;    // lifetime: one reference; nothing makes it yet
    void* m_bufferA = nullptr;         // lifetime: owned; nothing makes it yet
    void* m_bufferB = nullptr;         // lifetime: owned; nothing makes it yet
};

PA_LUA_CLASS(CCricketCharacterTextureCompressor, g_CCricketCharacterTextureCompressorClassInfo);
extern int32_t g_CCricketCharacterTextureCompressorRegistration;
// "CCricketCharacterTextureCompressor"(textureManager, jobManager,
// fileSystem, source) with dispose.
void luaRegisterCCricketCharacterTextureCompressor(paLuaTableScope& scope);
