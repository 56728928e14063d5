#include "engine/core/math/paMatrix.h"

#include "engine/core/math/paElementary.h"

#include <cmath>
#include <cstring>

namespace {

// r holds the inverse of m's 3x3 part: its translation becomes minus m's
// translation through it, and the whole goes to out.
void finishAffineInverse(float out[16], float r[16], const float m[16])
{
    const float tx = m[12], ty = m[13], tz = m[14];
    r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
    r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
    r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
    r[15] = 1.0f;
    std::memcpy(out, r, 16 * sizeof(float));
}

} // namespace

void setIdentityMatrix(float m[16])
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void makeTranslationMatrix(float m[16], const vec3& t)
{
    setIdentityMatrix(m);
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
}

void makeScaleMatrix(float m[16], const vec3& s)
{
    setIdentityMatrix(m);
    m[0] = s.x;
    m[5] = s.y;
    m[10] = s.z;
}

void transposeMatrix44(float out[16], const float m[16])
{
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[c * 4 + r] = m[r * 4 + c];
    std::memcpy(out, t, sizeof t);
}

void makeAxisAngleMatrix(float m[16], const vec3& axis, float radians)
{
    setIdentityMatrix(m);
    const float s = paSin(radians * 0.5f);
    matrix33FromQuat(m, quat(axis.x * s, axis.y * s, axis.z * s, paCos(radians * 0.5f)));
}

void matrixFromAxisAngle(float out[16], float angle, float x, float y, float z)
{
    const float c = paCos(angle), s = paSin(angle), k = 1.0f - c;
    const float m[16] = {x * x * k + c,     x * y * k + z * s, x * z * k - y * s, 0.0f,
                         x * y * k - z * s, y * y * k + c,     y * z * k + x * s, 0.0f,
                         x * z * k + y * s, y * z * k - x * s, z * z * k + c,     0.0f,
                         0.0f,              0.0f,              0.0f,              1.0f};
    std::memcpy(out, m, sizeof m);
}

void multiplyMatrix(float out[16], const float a[16], const float b[16])
{
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

float* toDeviceClipMatrix(float out[16], const float m[16])
{
    for (int i = 0; i < 4; ++i) {
        const float x = m[i * 4], y = m[i * 4 + 1], z = m[i * 4 + 2], w = m[i * 4 + 3];
        out[i * 4] = x;
        out[i * 4 + 1] = -y;
        out[i * 4 + 2] = 0.5f * z + 0.5f * w;
        out[i * 4 + 3] = w;
    }
    return out;
}

void multiplyAffineMatrix(const float p[16], float out[16], const float l[16])
{
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = l[i * 4] * p[j] + l[i * 4 + 1] * p[4 + j] + l[i * 4 + 2] * p[8 + j] + l[i * 4 + 3] * p[12 + j];
        r[i * 4 + 3] = i == 3 ? 1.0f : 0.0f;
    }
    std::memcpy(out, r, sizeof r);
}

void swapMatrix44(float a[16], float b[16])
{
    float t[16];
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

void copyAffineInverse(float out[16], const float m[16]) { invertAffineMatrix(out, m); }

void multiplyMatrix33(float out[16], const float a[16], const float b[16])
{
    float r[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
    std::memcpy(out, r, sizeof r);
}

bool invertAffineMatrix(float out[16], const float m[16])
{
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], k = m[10];
    const float c00 = e * k - f * h, c01 = f * g - d * k, c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    if (det == 0.0f || !std::isfinite(det)) {
        setIdentityMatrix(out);
        return false;
    }
    float r[16];
    r[0] = c00 / det;
    r[1] = (c * h - b * k) / det;
    r[2] = (b * f - c * e) / det;
    r[3] = 0.0f;
    r[4] = c01 / det;
    r[5] = (a * k - c * g) / det;
    r[6] = (c * d - a * f) / det;
    r[7] = 0.0f;
    r[8] = c02 / det;
    r[9] = (b * g - a * h) / det;
    r[10] = (a * e - b * d) / det;
    r[11] = 0.0f;
    finishAffineInverse(out, r, m);
    return true;
}

bool invertAffineMatrix3x4(float out[16], const float m[16])
{
    const bool ok = invertAffineMatrix(out, m);
    out[15] = 0.0f;
    return ok;
}

void invertRigidTransform(float out[16], const float m[16])
{
    float r[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = m[j * 4 + i];
        r[i * 4 + 3] = 0.0f;
    }
    finishAffineInverse(out, r, m);
}

bool invertMatrix(float out[16], const float m[16])
{
    // Gauss-Jordan with partial pivoting on a copy.
    float a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i * 4 + j];
            a[i][j + 4] = i == j ? 1.0f : 0.0f;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
                pivot = i;
        if (a[pivot][col] == 0.0f || !std::isfinite(a[pivot][col])) {
            setIdentityMatrix(out);
            return false;
        }
        if (pivot != col)
            for (int j = 0; j < 8; ++j) {
                const float t = a[col][j];
                a[col][j] = a[pivot][j];
                a[pivot][j] = t;
            }
        const float p = a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] /= p;
        for (int i = 0; i < 4; ++i) {
            if (i == col)
                continue;
            const float factor = a[i][col];
            for (int j = 0; j < 8; ++j)
                a[i][j] -= factor * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = a[i][j + 4];
    return true;
}

void invertMatrix44(float out[16], const float m[16])
{
    float c[16];
    c[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    c[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    c[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    c[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    c[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    c[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    c[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    c[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    c[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    c[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    c[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    c[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    c[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    c[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    c[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    c[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float determinant = m[0] * c[0] + m[1] * c[4] + m[2] * c[8] + m[3] * c[12];
    for (int i = 0; i < 16; ++i)
        out[i] = c[i] / determinant;
}

void decomposeAffineMatrix(const float m[16], vec3* translation, float rotation[16], vec3* scale)
{
    float s[3];
    float r[16];
    setIdentityMatrix(r);
    for (int i = 0; i < 3; ++i) {
        const vec3 row = matrixRow(m, i);
        s[i] = std::sqrt(dot3(row, row));
        if (s[i] > 0.0f)
            for (int j = 0; j < 3; ++j)
                r[i * 4 + j] = m[i * 4 + j] / s[i];
    }
    if (translation)
        *translation = {m[12], m[13], m[14]};
    if (scale)
        *scale = {s[0], s[1], s[2]};
    if (rotation)
        std::memcpy(rotation, r, sizeof r);
}

void decomposeJointTransform(const float m[16], vec3* position, quat* orientation)
{
    float r[16];
    decomposeAffineMatrix(m, position, r, nullptr);
    if (orientation)
        *orientation = quatFromMatrix33(r);
}

void matrix33FromQuat(float m[16], const quat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
}

quat quatFromMatrix33(const float m[16])
{
    return quat::fromSuppliedMatrix3(matrixRow(m, 0), matrixRow(m, 1), matrixRow(m, 2));
}

void matrixScaleAxes(float out[16], const float m[16], const vec3& s)
{
    const float k[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m[i * 4 + j] * k[i];
    for (int j = 12; j < 16; ++j)
        out[j] = m[j];
}

vec3 transformPoint(const float m[16], const vec3& p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

vec3 transformVector(const float m[16], const vec3& v)
{
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

vec3 transformVectorTransposed(const float m[16], const vec3& v)
{
    return {v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
            v.x * m[8] + v.y * m[9] + v.z * m[10]};
}
