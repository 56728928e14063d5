/*
 * Thin wrappers over Linux file calls that give the engine one error model: each failure is turned
 * into a FileError kept per thread, with the errno beside it when the system caused it. Files
 * opened or copied go through openRegularFile, which refuses anything but a regular file, and the
 * transfer calls hide partial reads, writes and interrupted calls. copyFile and writeWholeFile are
 * built from these pieces, flush before they report success and remove their output when they
 * fail. Folder listings are read and sorted whole by findFirstFile, then handed out one by one
 * until findClose frees them.
 */
#include "platform/fs/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

// The kind of the thread's last failure. Successful reads, writes and closes leave it as it was,
// so it means something only right after a call that failed.
thread_local FileError t_lastError = FileError::None;
// The errno behind the last failure, 0 when the layer refused by itself.
thread_local int t_lastErrno = 0;

// Records a refusal made by this layer itself. It clears the errno, so lastFileErrorText falls
// back to the words of the kind, and it answers false so that callers can return it directly.
bool fail(FileError error)
{
    t_lastError = error;
    t_lastErrno = 0;
    return false;
}

// The calling thread's last failure, kept across clean-up calls that could
// overwrite it.
struct SavedFailure {
    // Both values are taken when the object is constructed, so it must be made after the failure
    // and before the clean-up.
    FileError error = t_lastError;
    int code = t_lastErrno;
    bool restore() const
    {
        t_lastError = error;
        t_lastErrno = code;
        return false;
    }
};

// Several errno values share one kind. A missing parent folder also gives ENOENT and so becomes
// FileNotFound; PathNotFound comes from here only when a path component exists but is not a
// folder.
FileError errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return FileError::FileNotFound;
    case ENOTDIR:
        return FileError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return FileError::AccessDenied;
    case EEXIST:
        return FileError::AlreadyExists;
    case EINVAL:
    case EBADF:
        return FileError::InvalidArgument;
    case ENOSPC:
    case EDQUOT:
        return FileError::DiskFull;
    default:
        return FileError::Other;
    }
}

bool failErrno()
{
    // errno is copied before anything else can change it. The code is stored after fail, because
    // fail resets t_lastErrno to 0.
    const int code = errno;
    fail(errorFromErrno(code));
    t_lastErrno = code;
    return false;
}

// Answers -1 with errno still set and records no error itself; the caller does that with
// failErrno. The mode matters only when the open creates a file, and the process's umask reduces
// it.
int openRetrying(const char* path, int flags, mode_t mode = 0666)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens what must be a regular file without waiting on it: the open of a
// FIFO (or a device) named like a file would block until a peer came, a
// reader for ever. Anything but a regular file is refused as a folder is
// (AccessDenied); the descriptor then blocks again for ordinary transfers.
int openRegularFile(const char* path, int flags, mode_t mode = 0666)
{
    const int fd = openRetrying(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        failErrno();
        return -1;
    }
    // The type is checked on the descriptor, not on the path, so the answer is about the very
    // object that was opened.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fail(FileError::AccessDenied);
        return -1;
    }
    // An O_PATH descriptor carries no data and rejects F_SETFL with EBADF, so its flags are left
    // alone.
    if (!(flags & O_PATH)) {
        const int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            // The error is recorded before close, which could overwrite errno.
            failErrno();
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Creation part of a disposition, as open flags.
int dispositionFlags(Disposition disposition)
{
    switch (disposition) {
    case Disposition::CreateAlways:
        return O_CREAT | O_TRUNC;
    case Disposition::TruncateExisting:
        return O_TRUNC;
    case Disposition::CreateNew:
        return O_CREAT | O_EXCL;
    case Disposition::OpenExisting:
        break;
    }
    return 0;
}

// '*' matches any run of characters, '?' exactly one.
bool matchesPattern(const char* name, const char* pattern)
{
    // Only the latest '*' is remembered. On a mismatch the pattern goes back to just after it and
    // the star swallows one more character. With name "abcbd" and pattern "a*bd", the star first
    // takes nothing, fails at 'c', then grows to "b" and to "bc", after which "bd" matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// Sort rank that puts "." first, ".." second and all other names after them.
int dotRank(const std::string& name)
{
    if (name == ".")
        return 0;
    if (name == "..")
        return 1;
    return 2;
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged.
int lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

FileError lastFileError()
{
    return t_lastError;
}

const char* fileErrorText(FileError error)
{
    switch (error) {
    case FileError::None:
        return "no error";
    case FileError::FileNotFound:
        return "no such file";
    case FileError::PathNotFound:
        return "no such folder";
    case FileError::AccessDenied:
        return "access denied";
    case FileError::AlreadyExists:
        return "already exists";
    case FileError::InvalidArgument:
        return "invalid argument";
    case FileError::DiskFull:
        return "the disk is full";
    case FileError::Other:
        break;
    }
    return "input or output error";
}

const char* lastFileErrorText()
{
    // strerrordesc_np answers null for an unknown code, and the words of the kind are used then.
    if (t_lastErrno != 0)
        if (const char* text = strerrordesc_np(t_lastErrno))
            return text;
    return fileErrorText(t_lastError);
}

// Turns access and disposition into open flags; the caller owns the descriptor and gives it back
// with closeFile. For example, kFileReadData with CreateAlways first makes an empty file through a
// write-only open, then opens it again with O_RDONLY.
FileHandle createFile(const char* path, uint32_t access, uint32_t /*share*/, Disposition disposition, uint32_t hints)
{
    if (!path || !*path) {
        fail(FileError::PathNotFound);
        return kInvalidFile;
    }
    const bool canRead = (access & kFileReadData) != 0;
    const bool canWrite = (access & (kFileWriteData | kGenericWrite)) != 0;
    if (!canWrite && (disposition == Disposition::TruncateExisting || disposition == Disposition::CreateNew)) {
        fail(FileError::AccessDenied); // truncation and exclusive creation need write access
        return kInvalidFile;
    }
    // Without write access the file is created or truncated by a separate
    // open first, since the system truncates only through a writable open.
    if (!canWrite && disposition == Disposition::CreateAlways) {
        const int made = openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (made < 0)
            return kInvalidFile;
        close(made);
        // The file now exists and is empty, so the second open must neither create nor truncate.
        disposition = Disposition::OpenExisting;
    }
    // Without data access the handle only answers size queries.
    const int accessFlags = canRead && canWrite ? O_RDWR : canRead ? O_RDONLY : canWrite ? O_WRONLY : O_PATH;
    const int fd = openRegularFile(path, accessFlags | dispositionFlags(disposition));
    if (fd < 0)
        return kInvalidFile;
    // Only advice for the kernel's read-ahead, so its result does not matter.
    if ((hints & kSequentialScan) && canRead)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    t_lastError = FileError::None;
    return fd;
}

bool closeFile(FileHandle file)
{
    if (file < 0)
        return fail(FileError::InvalidArgument);
    // Linux closes the descriptor even when close reports EINTR; retrying
    // could close a descriptor another thread has just been given.
    if (close(file) != 0 && errno != EINTR)
        return failErrno();
    return true;
}

// The loop ends when n bytes are in, at the end of the file or on an error. Reaching the end is a
// success with a smaller count: asking for 100 bytes where 30 remain answers true and stores 30.
bool readFile(FileHandle file, void* buffer, uint32_t n, uint32_t* bytesRead)
{
    uint32_t total = 0;
    bool ok = true;
    while (total < n) {
        const ssize_t got = read(file, static_cast<char*>(buffer) + total, n - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = failErrno();
            break;
        }
        if (got == 0)
            break;
        total += uint32_t(got);
    }
    if (bytesRead)
        *bytesRead = total;
    return ok;
}

// On failure the count tells how many bytes were accepted before the error, so a caller can see a
// partial write.
bool writeFile(FileHandle file, const void* buffer, uint32_t n, uint32_t* bytesWritten)
{
    uint32_t total = 0;
    bool ok = true;
    while (total < n) {
        const ssize_t put = write(file, static_cast<const char*>(buffer) + total, n - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ok = failErrno();
            break;
        }
        total += uint32_t(put);
    }
    if (bytesWritten)
        *bytesWritten = total;
    return ok;
}

bool flushFile(FileHandle file)
{
    int result;
    do
        result = fsync(file);
    while (result != 0 && errno == EINTR);
    return result == 0 || failErrno();
}

bool setFilePointer(FileHandle file, int64_t distance, uint32_t method, int64_t* newPosition)
{
    // The method is translated, not passed on, so an unknown value is refused before lseek and the
    // position stays where it was.
    int whence;
    switch (method) {
    case kFileBegin:
        whence = SEEK_SET;
        break;
    case kFileCurrent:
        whence = SEEK_CUR;
        break;
    case kFileEnd:
        whence = SEEK_END;
        break;
    default:
        return fail(FileError::InvalidArgument);
    }
    const off_t at = lseek(file, off_t(distance), whence);
    if (at < 0)
        return failErrno();
    if (newPosition)
        *newPosition = int64_t(at);
    return true;
}

// size must not be null and is written only on success. It also works on a handle opened without
// data access.
bool getFileSize(FileHandle file, int64_t* size)
{
    struct stat st;
    if (fstat(file, &st) != 0)
        return failErrno();
    *size = int64_t(st.st_size);
    return true;
}

// stat follows symbolic links, so a link to a folder counts as a folder and a link whose target is
// missing fails. isDirectory may be null and is left untouched on failure.
bool getFileAttributes(const char* path, bool* isDirectory)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return path ? failErrno() : fail(FileError::PathNotFound);
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool createDirectory(const char* path)
{
    if (!path || mkdir(path, 0777) != 0)
        return path ? failErrno() : fail(FileError::PathNotFound);
    return true;
}

bool createPrivateDirectory(const char* path)
{
    // The narrow mode goes to mkdir itself, so the folder never exists with wider rights, not even
    // for a moment.
    if (!path || mkdir(path, 0700) != 0)
        return path ? failErrno() : fail(FileError::PathNotFound);
    return true;
}

// Copies in chunks of 64 KiB through readFile and writeFile, which finish partial transfers and
// record the error. A null source gives FileNotFound, a null target PathNotFound.
bool copyFile(const char* from, const char* to, bool failIfExists)
{
    const int in = from ? openRegularFile(from, O_RDONLY) : -1;
    if (in < 0)
        return from ? false : fail(FileError::FileNotFound);
    struct stat st;
    if (fstat(in, &st) != 0) {
        close(in);
        return failErrno();
    }
    // A new target takes the source's permission bits, less the umask; an existing one keeps its
    // own.
    const int out =
        to ? openRegularFile(to, O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 0777) : -1;
    // Leaving here skips the unlink below, so a target refused because it already exists is not
    // removed.
    if (out < 0) {
        const bool ok = to ? false : fail(FileError::PathNotFound);
        close(in);
        return ok;
    }
    char chunk[64 * 1024];
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        if (!readFile(in, chunk, sizeof chunk, &got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        uint32_t put = 0;
        if (!writeFile(out, chunk, got, &put)) {
            ok = false;
            break;
        }
    }
    close(in);
    // The flush comes before close because it needs the descriptor. A later failure does not
    // replace the first one recorded.
    if (ok && !flushFile(out))
        ok = false;
    if (close(out) != 0 && ok)
        ok = failErrno();
    if (!ok) {
        // When an existing target was being replaced, the open had already emptied it, so a failed
        // copy leaves no target at all. writeWholeFile is the call that keeps the old file.
        const SavedFailure failure;
        unlink(to); // no half-copied target
        return failure.restore();
    }
    return true;
}

bool writeWholeFile(const char* path, const void* data, size_t size)
{
    if (!path || !*path)
        return fail(FileError::PathNotFound);
    // The temporary name is the target's with the process id added, such as "/a/b.txt.42.tmp" for
    // process 42. Staying in the same folder keeps both names on one file system, which rename
    // requires.
    char temporary[PATH_MAX];
    // snprintf answers the length it needed, so a result of the buffer's size or more means the
    // name was cut; it is refused instead of used.
    if (snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, long(getpid())) >= int(sizeof temporary))
        return fail(FileError::InvalidArgument);
    // One left by a crashed process of the same id goes first.
    unlink(temporary);
    FileHandle file = createFile(temporary, kFileWriteData, kShareNone, Disposition::CreateNew, 0);
    if (file == kInvalidFile)
        return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (size_t at = 0; ok && at < size;) {
        // writeFile counts in 32 bits, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three calls. With size 0 the loop does not run and the file ends up empty.
        const uint32_t chunk = uint32_t(std::min<size_t>(size - at, size_t(1) << 30));
        ok = writeFile(file, bytes + at, chunk, nullptr);
        at += chunk;
    }
    // The bytes must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents. The folder entry itself is not flushed here; flushFolder does that.
    ok = ok && flushFile(file);
    if (close(file) != 0 && ok && errno != EINTR)
        ok = failErrno();
    ok = ok && moveFileReplacing(temporary, path);
    if (!ok) {
        const SavedFailure failure;
        unlink(temporary);
        return failure.restore();
    }
    return true;
}

// Across devices rename fails with EXDEV, which is reported as Other; nothing is copied instead.
bool moveFileReplacing(const char* from, const char* to)
{
    if (!from || !to)
        return fail(FileError::PathNotFound);
    return rename(from, to) == 0 || failErrno();
}

bool deleteFile(const char* path)
{
    if (!path)
        return fail(FileError::PathNotFound);
    return unlink(path) == 0 || failErrno();
}

// A folder opens only for reading, and O_DIRECTORY makes the open fail for anything else. It
// bypasses openRegularFile, which would refuse a folder.
bool flushFolder(const char* path)
{
    const int fd = path ? openRetrying(path, O_RDONLY | O_DIRECTORY) : -1;
    if (fd < 0)
        return path ? failErrno() : fail(FileError::PathNotFound);
    const bool ok = flushFile(fd);
    const SavedFailure failure;
    close(fd);
    return ok || failure.restore();
}

// A listing taken in full by findFirstFile, with a cursor into it. Changes in the folder after
// that do not show, and findNextFile touches no disk.
class FindSearch {
public:
    struct Entry {
        std::string name;
        uint64_t lastWriteTime;
        bool isDirectory;
    };
    std::vector<Entry> entries;
    size_t next = 0;

    // Copies the next entry out and moves the cursor. At the end it answers false and leaves the
    // record untouched. A name longer than the record's buffer is cut to 255 bytes and always
    // terminated.
    bool fill(FindRecord* record)
    {
        if (next >= entries.size())
            return false;
        const Entry& e = entries[next++];
        record->lastWriteTime = e.lastWriteTime;
        record->isDirectory = e.isDirectory;
        const size_t n = std::min(e.name.size(), sizeof record->name - 1);
        memcpy(record->name, e.name.data(), n);
        record->name[n] = 0;
        return true;
    }
};

FindSearch* findFirstFile(const char* pattern, FindRecord* record)
{
    if (!pattern || !*pattern) {
        fail(FileError::FileNotFound);
        return nullptr;
    }
    const char* slash = strrchr(pattern, kPathSeparator);
    char folder[PATH_MAX];
    if (!slash) {
        strcpy(folder, ".");
    } else {
        const size_t length = slash == pattern ? 1 : size_t(slash - pattern); // "/x" lists the root
        if (length >= sizeof folder) {
            fail(FileError::PathNotFound);
            return nullptr;
        }
        memcpy(folder, pattern, length);
        folder[length] = 0;
    }
    const char* namePattern = slash ? slash + 1 : pattern;
    if (!*namePattern) {
        fail(FileError::FileNotFound);
        return nullptr;
    }
    DIR* dir = opendir(folder);
    if (!dir) {
        failErrno();
        return nullptr;
    }
    FindSearch* search = new FindSearch;
    while (const dirent* entry = readdir(dir)) {
        if (!matchesPattern(entry->d_name, namePattern))
            continue;
        struct stat st;
        // The first call follows links, so a link shows its target's time and type. If that fails,
        // the link itself is examined, which keeps a dangling link in the listing as a non-folder.
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 &&
            fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished since it was listed
        // A Windows folder holds files and folders only; FIFOs, sockets and
        // devices are not listed, so no reader is handed one.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            continue;
        search->entries.push_back(
            {entry->d_name, fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    // readdir gives no useful order, so the entries are sorted here. Case is ignored first, so
    // "a.txt" comes before "B.txt"; if one name begins the other, the shorter comes first, as
    // "log" before "log1".
    std::sort(search->entries.begin(), search->entries.end(), [](const FindSearch::Entry& a, const FindSearch::Entry& b) {
        const int ra = dotRank(a.name), rb = dotRank(b.name);
        if (ra != rb)
            return ra < rb;
        const size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i) {
            const int ca = lowerAscii(uint8_t(a.name[i])), cb = lowerAscii(uint8_t(b.name[i]));
            if (ca != cb)
                return ca < cb;
        }
        if (a.name.size() != b.name.size())
            return a.name.size() < b.name.size();
        return a.name < b.name; // names that differ only in case: a fixed order
    });
    // This also delivers the first entry; it fails only when nothing matched.
    if (!search->fill(record)) {
        delete search;
        fail(FileError::FileNotFound);
        return nullptr;
    }
    t_lastError = FileError::None;
    return search;
}

bool findNextFile(FindSearch* search, FindRecord* record)
{
    if (!search)
        return fail(FileError::InvalidArgument);
    // The end of the listing is reported as FileNotFound. The search stays valid and must still be
    // closed.
    if (!search->fill(record))
        return fail(FileError::FileNotFound);
    return true;
}

bool findClose(FindSearch* search)
{
    if (!search)
        return fail(FileError::InvalidArgument);
    delete search;
    return true;
}

int compareFileTime(uint64_t a, uint64_t b)
{
    // Compared, not subtracted, since a 64-bit unsigned difference would not fit the int result.
    return a < b ? -1 : a > b ? 1 : 0;
}

uint64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // One second is 10,000,000 units, and nanoseconds are rounded down to whole units. 1 second
    // and 250 ns after 1970 give 11644473601 * 10000000 + 2 = 116444736010000002.
    return uint64_t(seconds + kSecondsFrom1601To1970) * 10000000u + uint64_t(nanoseconds / 100);
}

} // namespace plat
