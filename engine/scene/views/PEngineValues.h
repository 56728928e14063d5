#pragma once
// The shader parameter values the engine computes from cameras, lights and
// the node being drawn, by parameter type; the back end asks for them while
// it binds a shader instance. Matrices are in rows (row vectors), so the
// model-view "V.M" is the world matrix times the view matrix.
#include <cstdint>

class PCameraNode;
class PLightNode;
class PVisibleRenderNode;

// What one draw is made from: the camera and the drawn node (either null).
struct PEngineDraw {
    const PCameraNode* camera = nullptr;
    const PVisibleRenderNode* node = nullptr;
};

// 40 near, 41 far, 42 far x near, 43 far - near, 44 1 / (far - near); 0 for
// another type or without a camera.
float cameraScalar(int32_t type, const PCameraNode* camera);
// 21 the camera's world z row, 22 its position row; 19 and 20 those rows in
// the drawn node's space. A zero vector otherwise.
void eyeVector(int32_t type, const PEngineDraw& draw, float out[4]);
// 9 colour, 10 attenuation (w 0), 11 and 12 the inner and outer cone angle
// in all four, 15 and 16 the light's world z and position rows, 17 and 18
// those rows in view space. A zero vector otherwise.
void lightVector(int32_t type, const PLightNode* light, const PEngineDraw& draw, float out[4]);
// 23 M, 24 V.M, 25 P.V.M, 26-28 their inverses (M's the node's kept inverse
// world matrix), 29-31 the inverses transposed, 32-34 the three transposed.
// A zero matrix otherwise or without a node (or a camera for 24-34).
void modelMatrix(int32_t type, const PEngineDraw& draw, float out[16]);
