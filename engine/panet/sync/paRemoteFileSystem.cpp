#include "engine/panet/sync/paRemoteFileSystem.h"

#include "engine/panet/sync/paSyncRemoteFiles.h"

namespace {

uint32_t handleOf(const paFile* file)
{
    return uint32_t(file->getHandle());
}

} // namespace

bool paRemoteFileSystem::close(paFile* file)
{
    if (!file)
        return true;
    // Sent whether or not the server still knows the handle.
    m_operations->closeFile(handleOf(file));
    delete file;
    return true;
}

uint32_t paRemoteFileSystem::read(paFile* file, void* buffer, uint32_t n)
{
    return m_operations->readFile(handleOf(file), buffer, n);
}

uint32_t paRemoteFileSystem::write(paFile* file, const void* buffer, uint32_t n)
{
    return m_operations->writeFile(handleOf(file), buffer, n);
}

bool paRemoteFileSystem::seek(paFile* file, int64_t offset, int32_t origin)
{
    return m_operations->seekFile(handleOf(file), uint8_t(origin), uint64_t(offset));
}

int64_t paRemoteFileSystem::tell(paFile* file)
{
    return int64_t(m_operations->tellFile(handleOf(file)));
}

int64_t paRemoteFileSystem::size(paFile* file)
{
    return int64_t(m_operations->fileSize(handleOf(file)));
}

bool paRemoteFileSystem::findFirst(const char* pattern, paFindData* data, paFindHandle** handle)
{
    return m_operations->findFirst(pattern, data, handle);
}

bool paRemoteFileSystem::findNext(paFindData* data, paFindHandle* handle)
{
    return m_operations->findNext(data, handle);
}

void paRemoteFileSystem::findClose(paFindHandle* handle)
{
    m_operations->findClose(handle);
}

int32_t paRemoteFileSystem::compareFileTime(uint64_t a, uint64_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

paFile* paRemoteFileSystem::platformOpen(const char* path, int32_t create, int32_t mode)
{
    const uint8_t disposition = create ? 4 : 3;
    const uint8_t access = mode == kModeRead ? 1 : 3;
    const uint32_t handle = m_operations->openFile(path, disposition, access);
    if (handle == 0)
        return nullptr;
    paFile* file = new paFile(intptr_t(handle));
    if (!file)
        m_operations->closeFile(handle);
    return file;
}

bool paRemoteFileSystem::platformExists(const char* path)
{
    return m_operations->fileExists(path);
}
