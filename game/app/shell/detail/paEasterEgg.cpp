#include "game/app/shell/detail/paEasterEgg.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/fs/file.h"
#include "platform/sys/shell.h"

#include <cstdio>
#include <initializer_list>
#include <sched.h>

namespace {

// Reads the whole blob into a new buffer (its size in *size); null when the
// source has no such blob or the read fails. Every read ends done or failed,
// so the wait is bounded by the reader.
uint8_t* readWhole(CBlobManager* blobs, const char* name, uint32_t* size)
{
    uint32_t sizes[2] = {0, 0};
    if (!blobs->getSizes(name, sizes) || sizes[0] + sizes[1] == 0 || sizes[0] + sizes[1] < sizes[0])
        return nullptr;
    *size = sizes[0] + sizes[1];
    uint8_t* buffer = static_cast<uint8_t*>(paAlloc(int32_t(*size)));
    const paBlobRequest read = blobs->requestRead(name, buffer, buffer + sizes[0], false);
    int32_t status;
    while ((status = blobs->getStatus(read.token)) == kBlobInProgress)
        sched_yield();
    if (status != kBlobDone) {
        paFree(buffer);
        return nullptr;
    }
    return buffer;
}

bool copyPicture(CBlobManager* blobs, const char* name)
{
    paFixedString260 blobName("screenshots/");
    blobName.append(name);
    uint32_t size = 0;
    uint8_t* picture = readWhole(blobs, blobName.c_str(), &size);
    if (!picture)
        return false;
    paFixedString260 path;
    bool written = false;
    if (getScreenshotFolderPath(path) && path.appendFormat("/%s", name) >= 0) {
        // Through the platform's open, which refuses a FIFO in the picture's
        // place instead of waiting for a reader.
        const plat::FileHandle file =
            plat::createFile(path.c_str(), plat::kFileWriteData, plat::kShareNone, plat::Disposition::CreateAlways, 0);
        if (file != plat::kInvalidFile) {
            uint32_t put = 0;
            written = plat::writeFile(file, picture, size, &put) && put == size;
            written = plat::closeFile(file) && written;
        }
    }
    paFree(picture);
    if (written)
        plat::shellOpen(path.c_str());
    return written;
}

} // namespace

int32_t copyScreenshotToMyPicturesAndOpenExplorer(CBlobManager* blobs)
{
    if (!blobs)
        return 0;
    int32_t copied = 0;
    for (const char* name : {"bingo.jpg", "bingo-close.jpg"})
        copied += copyPicture(blobs, name) ? 1 : 0;
    return copied;
}

PA_LUA_REGISTRATION(luaRegisterEasterEgg, g_EasterEggRegistration);

void luaRegisterEasterEgg(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    paLuaTableScope table = scope.openSubTable("EasterEgg");
    luaAddFunction(table, "copyScreenshotToMyPicturesAndOpenExplorer",
                   +[](CBlobManager* blobs) { copyScreenshotToMyPicturesAndOpenExplorer(blobs); });
}
