#pragma once
// The tone-map settings record: the filmic curve (A-F), the Reinhard curve
// (G), the white point, the vignette, the curve mode, the exposure delay and
// the luminance range, copied by value; a default-made record holds the
// defaults. The colour look-up texture is filled in by the stage that
// stores the record and is not counted by the record.
#include <cstdint>

class CTexture2;

struct CToneMapSettings {
    // The curve modes of `filmic`.
    static constexpr int32_t kCopy = -2;
    static constexpr int32_t kGammaOnly = -1;
    static constexpr int32_t kReinhard = 0;
    static constexpr int32_t kFilmic = 1;

    float A = 0.22f;
    float B = 0.2f;
    float C = 0.1f;
    float D = 0.2f;
    float E = 0.01f;
    float F = 0.3f;
    float G = 1.0f;
    float white = 2.0f;
    float vignetteOffset = 0.7f;
    float vignetteSkew = 0.8f;
    float vignetteRange = 0.7f;
    float vignetteIntensity = 0.9f;
    bool debugDraw = false;
    int32_t filmic = kFilmic;
    float delay = 30.0f;
    float minLum = 0.0f;
    float maxLum = 8.0f;
    float hdrCompression = 6.0f;
    CTexture2* clut = nullptr; // lifetime: the stage that fills it in holds the texture

    // The filmic curve f(x) = (x (A x + C B) + D E) / (x (A x + B) + D F) - E / F.
    float filmicCurve(float x) const { return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F; }
};
