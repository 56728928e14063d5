/*
 * Joins root and name into a full path, refuses one that is too long, normalises it and hands it
 * to the platform functions a derived class supplies. An open paFile has no file logic of its own:
 * its calls go to the owner that open sets once the platform open has succeeded, so a file system
 * must outlive its files. Walking a folder goes through the find functions instead, recursing into
 * sub-folders and ignoring the root.
 */
#include "engine/core/files/paFileSystem.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"

namespace {

// A path builder one character longer than any accepted path, so that a cut
// text shows as too long.
struct FileSystemPathBuilder : paFixedString {
    char storage[paFileSystem::kMaxPath + 2];
    // Room for 261 characters and the zero: a 300-character path stops at length 261 and fails
    // fits(), while one of exactly 260 passes.
    FileSystemPathBuilder() { init(storage, paFileSystem::kMaxPath + 1); }
    bool fits() const { return length <= paFileSystem::kMaxPath; }
};

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// The root followed directly by the name, in the system's form; false when
// it is too long.
bool rootedPath(paFileSystem& files, const char* name, FileSystemPathBuilder& path)
{
    // No separator is added, so the root must bring its own: "data/" and "a.txt" give
    // "data/a.txt".
    path.assignString(files.getRoot());
    path.append(name);
    if (!path.fits())
        return false;
    files.normalisePath(path.buffer);
    return true;
}

} // namespace

void* paFile::operator new(size_t size) noexcept
{
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor; callers test for that.
    return paAlloc(int32_t(size));
}

void paFile::operator delete(void* block)
{
    paFree(block);
}

uint32_t paFile::read(void* buffer, uint32_t n)
{
    return m_owner->read(this, buffer, n);
}

uint32_t paFile::write(const void* buffer, uint32_t n)
{
    return m_owner->write(this, buffer, n);
}

bool paFile::seek(int64_t offset, int32_t origin)
{
    return m_owner->seek(this, offset, origin);
}

int64_t paFile::tell()
{
    return m_owner->tell(this);
}

bool paFile::isEOF()
{
    return m_owner->isEOF(this);
}

int64_t paFile::size()
{
    return m_owner->size(this);
}

bool paFile::close(paFile* file)
{
    // The file needs its owner set by now. After true the pointer may be dead, since the owner
    // destroys the file.
    return file ? file->m_owner->close(file) : true;
}

void* paFileSystem::operator new(size_t size) noexcept
{
    return paAlloc(int32_t(size));
}

void paFileSystem::operator delete(void* block)
{
    paFree(block);
}

paFileSystem::paFileSystem() : m_root(), m_accessLog(nullptr) {}

paFileSystem::~paFileSystem() = default;

paFile* paFileSystem::open(const char* name, int32_t create, int32_t mode, int32_t /*unused*/)
{
    // The line is written before the open is tried, so names that fail to open are logged too.
    if (m_accessLog && create == 0 && mode == kModeRead) {
        m_accessLog->write(name, uint32_t(stringLength(name)));
        m_accessLog->write("\n", 1);
    }
    FileSystemPathBuilder path;
    if (!rootedPath(*this, name, path))
        return nullptr;
    paFile* file = platformOpen(path.buffer, create, mode);
    // Without an owner the file's first read, seek or close would go through a null pointer.
    if (file)
        file->setOwner(this);
    return file;
}

bool paFileSystem::exists(const char* name)
{
    FileSystemPathBuilder path;
    path.assignString(m_root);
    // With no root the name stands as given: joining it to the empty text
    // would drop the '/' that makes a path absolute here.
    if (path.length == 0)
        path.append(name);
    else
        path.appendPath(name, '/');
    if (!path.fits())
        return false;
    normalisePath(path.buffer);
    return platformExists(path.buffer);
}

bool paFileSystem::writeWhole(const char* name, const void* data, uint32_t size, const char** why)
{
    FileSystemPathBuilder path;
    if (!rootedPath(*this, name, path)) {
        *why = "the path is too long";
        return false;
    }
    return platformWriteWhole(path.buffer, data, size, why);
}

bool paFileSystem::platformWriteWhole(const char* /*path*/, const void* /*data*/, uint32_t /*size*/, const char** why)
{
    *why = "this file system does not write files";
    return false;
}

bool paFileSystem::remove(const char* name)
{
    FileSystemPathBuilder path;
    // A path that is too long never reaches platformRemove, so no shorter name is deleted in its
    // place.
    return rootedPath(*this, name, path) && platformRemove(path.buffer);
}

bool paFileSystem::platformRemove(const char* /*path*/) { return false; }

int32_t paFileSystem::getInfo(const char* /*name*/, void* /*info*/)
{
    return -1;
}

paFileSystem* paFileSystem::getRootFileSystem()
{
    return this;
}

bool paFileSystem::isEOF(paFile* file)
{
    // When size and tell both fail with -1 they compare equal, so such a file counts as ended.
    return size(file) == tell(file);
}

void paFileSystem::walk(const char* folder, paWalkCallback callback, void* userData)
{
    if (!folder || !*folder)
        return;
    const int32_t length = int32_t(stringLength(folder));
    // Counts the characters to drop from the front of deeper paths, separator included:
    // "data/maps" (9 + 1) and "data/maps/" (10 + 0) both give 10.
    const int32_t prefix = length + (isSlash(folder[length - 1]) ? 0 : 1);
    visit(folder, prefix, callback, userData);
}

void paFileSystem::visit(const char* folder, int32_t prefix, paWalkCallback callback, void* userData)
{
    FileSystemPathBuilder pattern;
    pattern.assign(folder);
    pattern.appendPath("*", '/');
    if (!pattern.fits())
        return;
    paFindData data;
    paFindHandle* handle = nullptr;
    // A failed search leaves no handle to close, so the folder just adds nothing to the walk.
    if (!findFirst(pattern.buffer, &data, &handle))
        return;
    const int32_t folderLength = int32_t(stringLength(folder));
    // At the top, "data/maps" has 9 characters against a prefix of 10, so the offset is held at 9,
    // the empty text; for "data/maps/sub" it is 10, leaving "sub".
    const char* relativeFolder = folder + (prefix < folderLength ? prefix : folderLength);
    do {
        if (!data.isDirectory) {
            // The entry's path relative to the walked folder; one that does
            // not fit the record is skipped rather than reported cut.
            char storage[sizeof data.name + 1];
            paFixedString relative;
            // The capacity is 255, one more than a name may hold, so a length of 255 reveals a
            // path that does not fit.
            relative.init(storage, int32_t(sizeof data.name));
            relative.assign(relativeFolder);
            relative.appendPath(data.name, '/');
            if (relative.length <= int32_t(sizeof data.name) - 1) {
                copyStringTruncate(data.name, sizeof data.name, relative.buffer);
                // The next findNext refills this same record, so a callback must copy whatever it
                // wants to keep.
                callback(&data, userData);
            }
        } else if (!stringsEqual(data.name, ".") && !stringsEqual(data.name, "..")) {
            // This folder's search stays open during the descent. Each level lengthens the path,
            // so the length limit also bounds the recursion.
            FileSystemPathBuilder sub;
            sub.assign(folder);
            sub.appendPath(data.name, '/');
            if (sub.fits())
                visit(sub.buffer, prefix, callback, userData);
        }
    } while (findNext(&data, handle));
    findClose(handle);
}

void paFileSystem::setRoot(const char* text)
{
    m_root = paString::fromCString(text ? text : "");
}

void paFileSystem::setAccessLog(paFile* file)
{
    // The log is borrowed: neither replacing it nor destroying the file system closes it. Null
    // ends the logging.
    m_accessLog = file;
}
