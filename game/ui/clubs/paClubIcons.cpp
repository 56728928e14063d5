/*
 * Turns a club's icon key into a texture path: the key is lower-cased and checked byte by byte,
 * and one that fails is swapped for the fallback name before the path is built, so raw key text is
 * not copied into a path.
 */
#include "game/ui/clubs/paClubIcons.h"

#include "engine/render/textures/paTextureManager.h"

#include <cstdio>

bool clubIconKeyOk(const char* key, char* out)
{
    int32_t n = 0;
    for (; key && key[n]; ++n) {
        // Tested before the write: a 64-byte key fills out[0] to out[63] and leaves out[64] for
        // the terminator.
        if (n >= kClubIconKeyMax)
            return false;
        char c = key[n];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
        out[n] = c;
    }
    out[n] = '\0';
    return n > 0;
}

void clubIconPath(const char* folder, const char* key, char* out, size_t capacity)
{
    char checked[kClubIconKeyMax + 1];
    if (!clubIconKeyOk(key, checked))
        snprintf(checked, sizeof checked, "%s", kClubIconFallback);
    snprintf(out, capacity, "ui/textures/%s/%s.texture", folder, checked);
}

CTexture2* loadSmallClubIcon(paTextureManager* textures, const char* key)
{
    if (!textures)
        return nullptr;
    char path[160];
    clubIconPath("clubicons_small", key, path, sizeof path);
    return textures->load(path);
}
