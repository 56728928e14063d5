#pragma once
// Markers drawn for the current frame only: an image (a tinted, textured
// quad) or a text, at a screen position or at a world point seen through a
// camera. World images shrink with distance and may hang above or below
// their point; one whose point left the view may instead be pinned to the
// screen edge, turned towards it. Nothing is kept between calls.
#include "engine/core/math/paVector.h"
#include "engine/render/camera/CCamera.h"

#include <cstdint>

class CDisplayInfo;
class CTextManager;
class CTexture2;
class paScreenTexture;
struct lua_State;
class paLuaTableScope;

struct paImageMarker {
    CTexture2* texture = nullptr;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    float alpha = 1.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f;
    const CDisplayInfo* displayInfo = nullptr;
    const CCamera* camera = nullptr; // null: pos is a screen position in pixels
    vec3 pos{0.0f, 0.0f, 0.0f};
    vec3 offscreenPos{0.0f, 0.0f, 0.0f};
    float width = 0.0f, height = 0.0f, alignWidth = 0.0f; // pixels
    bool leftAlign = true;
    float rotationDegrees = 0.0f;
    int32_t pivot = 0; // 0 centre, 1 top (hangs below), 2 bottom (stands on it)
    float nearDist = 0.1f, farDist = 60.0f;
    float nearScale = 2.0f, farScale = 0.5f;
    float scale = 1.0f;
    bool drawOffscreen = false;
    bool rotateAndScale = true;
};

struct paTextMarker {
    const char* text = "";
    float size = 1.0f;
    const CCamera* camera = nullptr; // with hasPos: pos is seen through it
    vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    float x = 0.0f, y = 0.0f; // pixels, without pos
    float rotation = 0.0f;
    bool hasPos = false;
    vec3 pos{0.0f, 0.0f, 0.0f};
    bool shadow = true;
};

// The shadow's offset, fixed at the first shadowed text (2 pixels of the
// viewport then).
struct paTextMarkerShadow {
    bool fixed = false;
    float dx = 0.0f, dy = 0.0f;
};

// Whether the point lies outside the clip box (|x|, |y|, |z| of the
// projected point against the limits) of the row-vector matrix.
bool isOutsideClip(const vec3& point, const float matrix[16], float xLimit, float yLimit, float zLimit);

// Fills the quad for the marker in a W x H pixel viewport; false when it is
// not to be drawn (out of view without drawOffscreen).
bool placeImageMarker(const paImageMarker& marker, float W, float H, paScreenTexture& quad);

// Queues the text (its black shadow first, unless shadow is off) for a W x
// H pixel viewport; answers the number of texts queued.
int32_t queueTextMarker(const paTextMarker& marker, float W, float H, CTextManager& texts,
                        paTextMarkerShadow& shadow);

// "showImage" and "showText" of the native table.
void luaRegisterWorldMarkers(paLuaTableScope& scope);
