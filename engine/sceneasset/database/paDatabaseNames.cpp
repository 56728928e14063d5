/*
 * Derives the file, database and pack names of a scene database from a single source name, by
 * swapping prefixes and suffixes. Each function overwrites its output.
 */
#include "engine/sceneasset/database/paDatabaseNames.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr char kShaderFolder[] = "shaders/";
constexpr char kPlatformSuffix[] = ".pc";

// The name up to (not including) its last '.'; empty without one.
void assignBeforeLastDot(paFixedString260& out, const char* name)
{
    // The output is cleared before the name is read, so name must not point into out.
    out.clear();
    if (const char* dot = strrchr(name, '.'))
        out.appendChars(name, int32_t(dot - name));
}

} // namespace

void makeDatabaseName(paFixedString260& out, const char* name)
{
    // The terminator is not counted, so "shaders/hair" gives "hair".
    const size_t folder = sizeof kShaderFolder - 1;
    out.assign(strncmp(name, kShaderFolder, folder) == 0 ? name + folder : name);
}

void makeModelFileName(paFixedString260& out, const char* name)
{
    const size_t length = strlen(name);
    // The length test keeps the pointer inside short names. "tree.GZ" becomes "tree.model".
    if (length >= 3 && strcasecmp(name + length - 3, ".gz") == 0) {
        assignBeforeLastDot(out, name);
        out.append(".model");
        return;
    }
    out.assign(name);
}

void makeCompressedFileName(paFixedString260& out, const char* name)
{
    // "props/tree.model" becomes "props/tree.gz.pc".
    assignBeforeLastDot(out, name);
    out.append(".gz");
    out.append(kPlatformSuffix);
}

void makeTexturePackName(paFixedString260& out, const char* name)
{
    assignBeforeLastDot(out, name);
    out.append(".texpack");
    // One leading slash is dropped: "/props/tree.model" gives "props/tree.texpack".
    if (out.length > 0 && out.buffer[0] == '/')
        out.eraseRange(0, 1);
}

void makeShaderDatabaseFileName(paFixedString260& out, const char* shaderName)
{
    out.assign(kShaderFolder);
    out.append(shaderName);
    out.append(".shader.pc.zada");
}
