#pragma once
// Row-major 4x4 float matrices that transform row vectors: a point p maps to
// p times M, rows 0-2 are the images of the x, y and z axes and row 3 the
// translation. Every function takes and writes 16 floats; out may alias an
// input. The inverses divide exactly (no reciprocal estimate), so machines
// that must agree compute the same bits.
#include "engine/core/math/paQuat.h"

void setIdentityMatrix(float m[16]);
void makeTranslationMatrix(float m[16], const vec3& t);
// The diagonal matrix (s.x, s.y, s.z, 1).
void makeScaleMatrix(float m[16], const vec3& s);
// Rows become columns; out may alias m.
void transposeMatrix44(float out[16], const float m[16]);
// The rotation by radians about the unit axis, translation zero.
void makeAxisAngleMatrix(float m[16], const vec3& axis, float radians);
// The rotation by angle radians about the unit axis (x, y, z), written out
// term by term with k one minus the angle's cosine; translation zero.
void matrixFromAxisAngle(float out[16], float angle, float x, float y, float z);
// out = a times b: a's transform first, then b's.
void multiplyMatrix(float out[16], const float a[16], const float b[16]);
// out = m times diag(1, -1, 1, 1) times the depth map (0, 0, 0.5, 0), (0, 0,
// 0.5, 1): clip space with y turned over and z from -w..w to 0..w, what the
// device takes. Returns out; out may alias m.
float* toDeviceClipMatrix(float out[16], const float m[16]);
// out = l times p as affine matrices: p's fourth column is not read and
// out's is (0, 0, 0, 1). A node's world matrix is its local matrix times its
// parent's world matrix this way.
void multiplyAffineMatrix(const float p[16], float out[16], const float l[16]);
void swapMatrix44(float a[16], float b[16]);
// invertAffineMatrix of m into out (the identity when m is singular).
void copyAffineInverse(float out[16], const float m[16]);
// The product of the 3x3 parts; the fourth column and row 3 are zero.
void multiplyMatrix33(float out[16], const float a[16], const float b[16]);
// The inverse of an affine matrix: the 3x3 part inverted by cofactors, the
// translation -t times that inverse, last column (0, 0, 0, 1). False, with
// out the identity, when the 3x3 part is singular.
bool invertAffineMatrix(float out[16], const float m[16]);
// invertAffineMatrix with row 3's w 0 (the form the 3x4 joint kernels use).
bool invertAffineMatrix3x4(float out[16], const float m[16]);
// For rotation plus translation only: transposed rotation, translation -t Rt.
void invertRigidTransform(float out[16], const float m[16]);
// The general 4x4 inverse; false, with out the identity, when singular.
bool invertMatrix(float out[16], const float m[16]);
// The general 4x4 inverse by cofactors, divided by the determinant with no
// test for zero (a singular m gives infinities or NaNs). The skinning's bind
// matrices, which are invertible by construction, go through it.
void invertMatrix44(float out[16], const float m[16]);
// Translation (row 3), per-axis scale (row lengths) and the orthonormal
// rotation of the rows divided by their lengths. A zero row gives a zero
// scale on that axis and its rotation row stays as found.
void decomposeAffineMatrix(const float m[16], vec3* translation, float rotation[16], vec3* scale);
// A joint's world matrix to its world position and orientation.
void decomposeJointTransform(const float m[16], vec3* position, quat* orientation);
// Rows 0-2 (fourth entries 0) become the rotation of q, not normalised
// first; row 3 is left as it is.
void matrix33FromQuat(float m[16], const quat& q);
// The quaternion of three rotation rows (rows 0-2 of m), by the
// largest-diagonal method; the rows are not normalised.
quat quatFromMatrix33(const float m[16]);
// out = m with row 0 times s.x, row 1 times s.y and row 2 times s.z.
void matrixScaleAxes(float out[16], const float m[16], const vec3& s);
// p times m (row 3 added) and v times the 3x3 part.
vec3 transformPoint(const float m[16], const vec3& p);
vec3 transformVector(const float m[16], const vec3& v);
// v times the transpose of the 3x3 part: the inverse rotation of a rigid m.
vec3 transformVectorTransposed(const float m[16], const vec3& v);
inline vec3 matrixRow(const float m[16], int row) { return {m[row * 4], m[row * 4 + 1], m[row * 4 + 2]}; }
