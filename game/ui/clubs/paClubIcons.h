#pragma once
// Club icons as the lists load them: a club's icon key comes from saves and
// shared teams, so it never steers a path. A key is taken only when, lower-
// cased, it is 1 to 64 bytes of [a-z0-9_]; any other shows the fallback.
#include <cstddef>
#include <cstdint>

class CTexture2;
class paTextureManager;

inline constexpr int32_t kClubIconKeyMax = 64;
inline constexpr const char* kClubIconFallback = "new";

// Whether an icon key may go into a texture path; `out` (65 bytes) gets the
// lower-cased key.
bool clubIconKeyOk(const char* key, char* out);

// "ui/textures/<folder>/<key>.texture" with the checked key or the fallback.
void clubIconPath(const char* folder, const char* key, char* out, size_t capacity);

// The small icon of the key, with one reference for the caller; null
// without a texture manager.
CTexture2* loadSmallClubIcon(paTextureManager* textures, const char* key);
