#include "platform/sys/folders.h"

#include "platform/fs/file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

bool isFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fits(int written, size_t size) { return written >= 0 && size_t(written) < size; }

// The value of the key (XDG_DOCUMENTS_DIR, ...) in a user-dirs.dirs file: a
// quoted "$HOME/..." or absolute path. The file is the xdg-user-dirs format:
// shell assignments, '#' comments, either line ending.
bool folderFromUserDirs(const char* file, const char* key, const char* home, char* out, size_t size)
{
    // Opened as a regular file only, so a FIFO in its place cannot hold up
    // the start.
    const FileHandle handle = createFile(file, kFileReadData, kShareRead, Disposition::OpenExisting, 0);
    if (handle == kInvalidFile)
        return false;
    FILE* in = fdopen(handle, "r");
    if (!in) {
        closeFile(handle);
        return false;
    }
    bool found = false;
    char line[1024];
    while (!found && fgets(line, sizeof line, in)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        const size_t keyLength = strlen(key);
        if (strncmp(p, key, keyLength) != 0 || p[keyLength] != '=' || p[keyLength + 1] != '"')
            continue;
        const char* value = p + keyLength + 2;
        const char* end = strchr(value, '"');
        if (!end)
            continue;
        const int length = int(end - value);
        int written = -1;
        if (strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value + 5 == end))
            written = snprintf(out, size, "%s%.*s", home, length - 5, value + 5);
        else if (value[0] == '/')
            written = snprintf(out, size, "%.*s", length, value);
        // A relative path or another variable is not a valid entry: ignored.
        found = fits(written, size);
    }
    fclose(in);
    return found;
}

// Strips trailing separators so callers can append "/<name>" (but keeps "/").
void stripSeparators(char* out)
{
    for (size_t n = strlen(out); n > 1 && out[n - 1] == '/'; --n)
        out[n - 1] = '\0';
}

// The folder named by the environment variable, when it is an absolute path
// to an existing folder and fits.
bool folderFromEnvironment(const char* variable, char* out, size_t size)
{
    const char* value = getenv(variable);
    if (!value || value[0] != '/' || !fits(snprintf(out, size, "%s", value), size))
        return false;
    stripSeparators(out);
    return isFolder(out);
}

// The user folder named by `key` in user-dirs.dirs, else $HOME/<fallback>,
// created when missing.
bool namedUserFolder(const char* key, const char* fallback, char* out, size_t size)
{
    const char* home = getenv("HOME");
    if (!home || !*home)
        return false;
    char dirsFile[4096];
    const char* configHome = getenv("XDG_CONFIG_HOME");
    const int written = configHome && *configHome ? snprintf(dirsFile, sizeof dirsFile, "%s/user-dirs.dirs", configHome)
                                                  : snprintf(dirsFile, sizeof dirsFile, "%s/.config/user-dirs.dirs", home);
    if (!fits(written, sizeof dirsFile) || !folderFromUserDirs(dirsFile, key, home, out, size)) {
        if (!fits(snprintf(out, size, "%s/%s", home, fallback), size))
            return false;
    }
    stripSeparators(out);
    if (isFolder(out))
        return true;
    return mkdir(out, 0777) == 0 || isFolder(out);
}

// The user folder, or when it cannot be had (a named folder whose parent is
// missing, no home to put it in) the user's own: $HOME, else the XDG data
// folder, so that what the user keeps does not end up in whatever folder the
// program happened to start in.
bool userFolder(const char* key, const char* fallback, char* out, size_t size)
{
    if (size == 0)
        return false;
    return namedUserFolder(key, fallback, out, size) || folderFromEnvironment("HOME", out, size) ||
           folderFromEnvironment("XDG_DATA_HOME", out, size);
}

} // namespace

bool documentsFolder(char* out, size_t size) { return userFolder("XDG_DOCUMENTS_DIR", "Documents", out, size); }

bool picturesFolder(char* out, size_t size) { return userFolder("XDG_PICTURES_DIR", "Pictures", out, size); }

bool dataFolder(char* out, size_t size)
{
    if (size == 0)
        return false;
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/' && fits(snprintf(out, size, "%s", data), size)) {
        stripSeparators(out);
        return true;
    }
    const char* home = getenv("HOME");
    if (!home || home[0] != '/' || !fits(snprintf(out, size, "%s/.local/share", home), size))
        return false;
    stripSeparators(out);
    return true;
}

bool currentDirectory(char* out, size_t size) { return size > 0 && getcwd(out, size) != nullptr; }

bool setCurrentDirectory(const char* path) { return path && chdir(path) == 0; }

} // namespace plat
