#include "game/metagame/records/paDefaultDataFile.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/serial/CDataBuffer.h"

#include "engine/luabind/paLuaBind.h"

#include <cstdio>

namespace {

// False when the path does not fit.
bool buildPath(char (&path)[paFileSystem::kMaxPath], const char* folder, const char* fileName)
{
    const int written = snprintf(path, sizeof(path), "%s%s", folder, fileName);
    return written > 0 && written < int(sizeof(path));
}

} // namespace

CDataBuffer* paReadDefaultDataFile(paFileSystem* files, const char* fileName)
{
    char path[paFileSystem::kMaxPath];
    if (!buildPath(path, "defaultdata/", fileName))
        paFatal("default data: the name \"%s\" is too long", fileName);
    return paReadShippedFile(files, path);
}

CDataBuffer* paReadShippedFile(paFileSystem* files, const char* path)
{
    if (!files)
        paFatal("default data: no \"file\" file system to read \"%s\" from", path);
    paFile* file = files->open(path, 0, paFileSystem::kModeRead);
    if (!file)
        paFatal("default data: cannot open \"%s\"", path);
    const int64_t size = file->size();
    if (size < 0 || size > INT32_MAX)
        paFatal("default data: cannot take the size of \"%s\"", path);
    CDataBuffer* buffer = new CDataBuffer(int32_t(size));
    const uint32_t got = size > 0 ? file->read(buffer->data, uint32_t(size)) : 0;
    paFile::close(file);
    if (got != uint64_t(size))
        paFatal("default data: \"%s\" read short (%u of %lld bytes)", path, got, static_cast<long long>(size));
    return buffer;
}

bool paWriteDefaultDataCopy(paFileSystem* files, const char* fileName, const CDataBuffer& buffer)
{
    char path[paFileSystem::kMaxPath];
    if (!files || !buildPath(path, "intermediate/common/defaultdata/", fileName)) {
        paLogLine("default data: no file system or path for the editor copy of \"%s\"", fileName);
        return false;
    }
    paFile* file = files->open(path, 1, paFileSystem::kModeWrite);
    if (!file) {
        paLogLine("default data: cannot open \"%s\" for writing", path);
        return false;
    }
    const uint32_t size = uint32_t(buffer.size);
    const uint32_t put = size > 0 ? file->write(buffer.data, size) : 0;
    const bool closed = paFile::close(file);
    if (put != size || !closed) {
        paLogLine("default data: writing \"%s\" failed (%u of %u bytes)", path, put, size);
        return false;
    }
    return true;
}

paFileSystem* luaDefaultDataFiles(lua_State* L, CEngineServices* engine, const char* method)
{
    paFileSystem* files = engine ? engine->findService<paFileSystem>() : nullptr;
    if (!files)
        luaL_error(L, "%s: the engine has no \"file\" file system", method);
    return files;
}

CDataBuffer* paKeptDefaultData::keep(CDataBuffer* buffer)
{
    release();
    m_buffer = buffer;
    return buffer;
}

void paKeptDefaultData::release()
{
    if (!m_buffer)
        return;
    luaForgetObjectPointer(&g_CDataBufferClassInfo, m_buffer);
    delete m_buffer;
    m_buffer = nullptr;
}
