#pragma once
// Files, folders and folder listings for the engine's file system, one call
// for each operating-system call the engine makes: create-file with access,
// sharing and disposition, read, write, flush, set-pointer, get-size,
// attributes, find-first/next/close, create-directory, copy-file, move-file
// and delete-file.
//
// Paths use '/'. Sharing is accepted and ignored: Linux has no mandatory
// sharing, so nothing may depend on a sharing failure. A failing call sets the
// calling thread's last file error.
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr char kPathSeparator = '/';

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Access rights; any combination.
enum : uint32_t {
    kFileReadData = 1u << 0,
    kFileWriteData = 1u << 1,
    kGenericWrite = 1u << 2, // write access, as kFileWriteData
};

// Sharing with other openers (ignored, see above).
enum : uint32_t {
    kShareNone = 0,
    kShareRead = 1u << 0,
};

enum class Disposition {
    OpenExisting,     // fails when the file is missing
    CreateAlways,     // creates a missing file, truncates an existing one
    TruncateExisting, // truncates an existing file, fails when it is missing
    CreateNew,        // creates the file, fails when it exists (AlreadyExists)
};

// Open hints.
enum : uint32_t {
    kSequentialScan = 1u << 0,
};

enum class FileError {
    None,
    FileNotFound,
    PathNotFound,
    AccessDenied,
    AlreadyExists,
    InvalidArgument,
    DiskFull, // no space left on the device, or the user's quota is used up
    Other,
};

// The error of the calling thread's last failed call.
FileError lastFileError();
// The error in words ("the disk is full").
const char* fileErrorText(FileError error);
// The calling thread's last failure in the system's words ("No space left
// on device", "File too large"), or the kind's words when the layer refused
// by itself. For messages.
const char* lastFileErrorText();

// Opens or creates a file. Without read or write access the handle only
// answers size queries. Only regular files open: a folder, FIFO, socket or
// device is refused (AccessDenied), and the open never waits on one.
// kInvalidFile on failure.
FileHandle createFile(const char* path, uint32_t access, uint32_t share, Disposition disposition, uint32_t hints);
bool closeFile(FileHandle file);

// Transfers up to n bytes, looping over partial transfers; a read stops early
// only at the end of the file. The count is stored even on failure.
bool readFile(FileHandle file, void* buffer, uint32_t n, uint32_t* bytesRead);
bool writeFile(FileHandle file, const void* buffer, uint32_t n, uint32_t* bytesWritten);
// Waits until what was written to the file is on the disk (fsync).
bool flushFile(FileHandle file);

// Move methods of setFilePointer.
enum : uint32_t {
    kFileBegin = 0,
    kFileCurrent = 1,
    kFileEnd = 2,
};
// Moves the position by distance from the start, the current position or the
// end. Fails for another method or a position before the start; the position
// may lie beyond the end. newPosition may be null.
bool setFilePointer(FileHandle file, int64_t distance, uint32_t method, int64_t* newPosition);
bool getFileSize(FileHandle file, int64_t* size);

// True when the path names an existing file or folder.
bool getFileAttributes(const char* path, bool* isDirectory);

// Fails when the folder exists or its parent is missing.
bool createDirectory(const char* path);
// The same, for a folder only its owner may enter (mode 0700).
bool createPrivateDirectory(const char* path);
// Copies the bytes of a regular file to a regular file (neither open waits
// on a special file) and flushes the copy to the disk. With
// failIfExists an existing target is left alone and the call fails;
// otherwise it is replaced.
bool copyFile(const char* from, const char* to, bool failIfExists);
// Renames a file, replacing an existing target in one step: a reader sees
// the old file or the new one, never neither. Both must be on one device.
bool moveFileReplacing(const char* from, const char* to);
// Writes the bytes as the file at path, whole: into a temporary file beside
// it, flushed to the disk, which then replaces the file in one rename. A
// reader finds the old file (or none) or the new one, never part of one. On
// failure the temporary file is removed, the file is as it was, and the
// last file error says why.
bool writeWholeFile(const char* path, const void* data, size_t size);
// Removes a file (never a folder).
bool deleteFile(const char* path);
// Flushes a folder's entries to the disk, so that files created, renamed
// or removed in it stay so after a crash.
bool flushFolder(const char* path);

// One entry of a folder listing. Times are 100 ns units since 1601-01-01 UTC.
struct FindRecord {
    uint64_t lastWriteTime;
    bool isDirectory;
    char name[256];
};

class FindSearch;

// Lists the entries of the pattern's folder (the text before its last '/', or
// the working folder) whose names match its last component, where '*' matches
// any run of characters and '?' one character, case-sensitively; FIFOs,
// sockets and devices are left out, as a Windows folder has none. Entries come
// sorted by name without regard to case ("." and ".." first, as a Windows
// folder listing gives them). Null when the folder cannot be read or nothing
// matches; otherwise the first entry is in record.
FindSearch* findFirstFile(const char* pattern, FindRecord* record);
// The next entry; false when there is none.
bool findNextFile(FindSearch* search, FindRecord* record);
bool findClose(FindSearch* search);

// Orders two file times: -1, 0 or 1.
int compareFileTime(uint64_t a, uint64_t b);

// 100 ns units since 1601 from seconds and nanoseconds since 1970.
uint64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

} // namespace plat
