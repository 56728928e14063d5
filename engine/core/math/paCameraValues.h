#pragma once
// A camera's values as a plain record: where it is, where it looks, its lens.
// The renderer's CCamera converts to and from it; the simulation keeps one
// (the gamers' input camera, which is game state) without linking the
// renderer.
#include "engine/core/math/paVector.h"

struct paCameraValues {
    vec3 pos = vec3(0.0f, 0.0f, 0.0f);
    vec3 dir = vec3(0.0f, 0.0f, 1.0f);
    vec3 up = vec3(0.0f, 1.0f, 0.0f);
    float fov = 45.0f; // vertical, degrees
    float farPlane = 1.0f;
    float nearPlane = 0.0f;
    float aspect = 1.0f;
    float nearFocalDepth = 100.0f;
    float farFocalDepth = 120.0f;
    float blurRadius = 0.0f;
    float motionBlur = 0.0f;
};

// Places a camera: direction and up normalised (a zero one kept), and an up
// along the direction turned aside. Divides rather than multiplying by a
// reciprocal: the gamers' input camera is simulation state and keeps the
// bits it always had.
void placeCamera(vec3* pos, vec3* dir, vec3* up, const vec3& position, const vec3& direction, const vec3& upVector);
