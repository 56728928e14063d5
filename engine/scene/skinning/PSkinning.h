#pragma once
// The arithmetic of skinning, shared by skin nodes, the skin-node job and
// whoever transforms boxes (shadows, crowds). Matrices are 16 floats in
// rows (p x M, row 3 the translation); boxes are minimum and maximum x, y, z.
#include <cstdint>

// The box around the eight corners of [boxMin, boxMax] carried by m: the
// corner boxMin as a point, the others that point plus every combination of
// the extents times rows 0-2 of m.
void transformAabb(float outMin[3], float outMax[3], const float m[16], const float boxMin[3], const float boxMax[3]);

// One joint of a skin: world is the joint's world matrix, box its box in
// the transform cache's layout (minimum at 0-2, maximum at 4-6), scale its
// four scale factors (one per column of rows 0-2), inverseBind its inverse
// bind matrix and skinInverseWorld the inverse of the skin node's world
// matrix. Writes the joint's 3x4 skinning matrix (x, y and z columns of
// inverseBind x scaled world, each as a row of four floats) and grows
// [runMin, runMax] around the joint's box in the skin node's space.
void skinJoint(const float world[16], const float box[8], const float scale[4], const float inverseBind[16],
               const float skinInverseWorld[16], float out[12], float runMin[3], float runMax[3]);
