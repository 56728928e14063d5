/*
 * Turns camera parameters into a projection matrix and the node's world matrix into view matrices.
 * Construction, loading, the parameter setters and copying all end in updateProjection, which
 * refills the projection alone. View and view-projection follow only when updateViewMatrices runs,
 * so call it after a change of parameters or world matrix and before getDepth. The three build
 * functions are free of camera state and fill a matrix of the caller's.
 */
#include "engine/scene/views/PCameraNode.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/paVector.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr float kCameraPi = 3.14159265358979323846f;

// The attribute ids of CAMERANODE in declaration order.
enum CameraAttribute : int32_t {
    kCameraIsPerspective,
    kCameraNearPlane,
    kCameraFarPlane,
    kCameraTop,
    kCameraBottom,
    kCameraLeft,
    kCameraRight,
    kCameraAspect,
    kCameraFov,
};
// The enum value is only an index within the element type, which turns it into the id that files
// use; reordering the enum would address other attributes.
uint32_t cameraAttribute(CameraAttribute index) { return PTypes::CAMERANODE.attributeId(index); }

// Reads into a local first, so a missing attribute leaves the value as it was.
void readCameraFloat(PFileFormat& file, CameraAttribute index, float* value)
{
    float read = 0;
    if (file.getAttribute(cameraAttribute(index), &read))
        *value = read;
}

} // namespace

// The near plane maps to depth -1 and the far plane to 1 after division by w = -z. With near 1 and
// far 3, out[10] is -2 and out[14] is -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
float* buildPerspectiveMatrix(float out[16], float fovRadians, float aspect, float nearPlane, float farPlane)
{
    // tan(90 degrees - half the angle) is the cotangent of half the angle; a field of view of 90
    // degrees gives 1.
    const float s = paTan(kCameraPi * 0.5f - fovRadians * 0.5f);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = s / aspect;
    out[5] = s;
    out[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    out[11] = -1.0f;
    out[14] = 2.0f * nearPlane * farPlane / (nearPlane - farPlane);
    return out;
}

float* buildLookAtMatrix(float out[16], const vec3& eye, const vec3& target, const vec3& up)
{
    const vec3 z = safenormalize3(eye - target, vec3(0.0f, 0.0f, 1.0f));
    vec3 x = cross3(up, z);
    // A cross product near zero has no direction to normalise, so the length is tested before
    // normalize3.
    if (lengthSqr3(x) < 1e-12f)
        x = cross3(vec3(0.0f, 0.0f, 1.0f), z);
    if (lengthSqr3(x) < 1e-12f)
        x = cross3(vec3(1.0f, 0.0f, 0.0f), z);
    x = normalize3(x);
    // z and x are already perpendicular unit vectors, so y needs no normalising.
    const vec3 y = cross3(z, x);
    // The axes go into columns: the inverse of a rotation is its transpose, and the last row moves
    // the eye to the origin.
    out[0] = x.x, out[1] = y.x, out[2] = z.x, out[3] = 0.0f;
    out[4] = x.y, out[5] = y.y, out[6] = z.y, out[7] = 0.0f;
    out[8] = x.z, out[9] = y.z, out[10] = z.z, out[11] = 0.0f;
    out[12] = -dot3(x, eye), out[13] = -dot3(y, eye), out[14] = -dot3(z, eye), out[15] = 1.0f;
    return out;
}

// Scales and shifts each axis onto [-1, 1]. With left -1 and right 3, out[0] is 0.5 and out[12] is
// -0.5, so x = -1 gives -1 and x = 3 gives 1. Opposite planes must differ, as each divisor is
// their difference.
float* buildOrthographicMatrix(float out[16], float left, float right, float bottom, float top, float nearPlane,
                               float farPlane)
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / (right - left);
    out[5] = 2.0f / (top - bottom);
    out[10] = 2.0f / (nearPlane - farPlane);
    out[12] = -(left + right) / (right - left);
    out[13] = -(bottom + top) / (top - bottom);
    out[14] = (nearPlane + farPlane) / (nearPlane - farPlane);
    out[15] = 1.0f;
    return out;
}

const PElementType* PCameraNode::staticType() { return &PTypes::CAMERANODE; }
const PElementType* PCameraNode::getType() const { return &PTypes::CAMERANODE; }

PObject* PCameraNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PCameraNode>(pool, database, id);
}

PCameraNode::PCameraNode(PDatabase* database, const char* id) : PNode(database, id)
{
    // These matrices have no initialisers; identity stands in until updateViewMatrices first runs.
    setIdentityMatrix(m_view);
    setIdentityMatrix(m_viewProjection);
    // In a constructor the virtual call reaches this class's version, not an override in a derived
    // class.
    updateProjection();
}

void PCameraNode::updateProjection()
{
    if (m_perspective) {
        buildPerspectiveMatrix(m_projection, m_fov * kDegreesToRadians, m_aspect, m_nearPlane, m_farPlane);
        return;
    }
    // Scaling about the middle keeps an off-centre view in place: bottom 1, top 3 and aspect 2
    // give 1.5 and 2.5 around 2. Left and right stay as set.
    const float middle = (m_top + m_bottom) * 0.5f;
    buildOrthographicMatrix(m_projection, m_left, m_right, (m_bottom - middle) / m_aspect + middle,
                            (m_top - middle) / m_aspect + middle, m_nearPlane, m_farPlane);
}

void PCameraNode::setProjectionMatrix(const float projection[16])
{
    // The parameters and view-projection are untouched; updateViewMatrices carries this matrix
    // into the latter.
    std::memcpy(m_projection, projection, sizeof m_projection);
}

void PCameraNode::updateViewMatrices()
{
    // The view must come first, since the product on the next line reads it.
    invertAffineMatrix(m_view, getWorldMatrix());
    multiplyMatrix(m_viewProjection, m_view, m_projection);
}

float PCameraNode::getDepth(const float point[3]) const
{
    const float* m = m_viewProjection;
    // Only the columns for z and w are worked out, as x and y don't affect depth.
    const float z = point[0] * m[2] + point[1] * m[6] + point[2] * m[10] + m[14];
    // The orthographic matrix built here leaves w at 1, so there is nothing to divide by.
    if (!m_perspective)
        return z;
    const float w = point[0] * m[3] + point[1] * m[7] + point[2] * m[11] + m[15];
    return z / w;
}

void PCameraNode::getSubRectProjection(float out[16], float x0, float y0, float x1, float y1) const
{
    const float width = x1 - x0;
    const float height = y1 - y0;
    if (width == 0.0f || height == 0.0f) {
        std::memcpy(out, m_projection, 16 * sizeof(float));
        return;
    }
    if (m_perspective) {
        // Twice the cotangent of half the angle. The whole square has width 2, which cancels the 2
        // and gives the ordinary projection back.
        const float g = 2.0f / paTan(m_fov * kCameraPi * 0.5f / 180.0f);
        std::memset(out, 0, 16 * sizeof(float));
        out[0] = g / (m_aspect * width);
        out[5] = g / height;
        // The shift sits in the z row because the later division by w = -z turns it into a
        // constant offset. For x from 0 to 1 it is 1, so a device x of 0 lands on -1 and 1 stays
        // at 1.
        out[8] = (x0 + x1) / width;
        out[9] = (y0 + y1) / height;
        out[10] = (m_nearPlane + m_farPlane) / (m_nearPlane - m_farPlane);
        out[11] = -1.0f;
        out[14] = 2.0f * m_farPlane * m_nearPlane / (m_nearPlane - m_farPlane);
        return;
    }
    buildOrthographicMatrix(out, m_left, m_right, m_bottom, m_top, m_nearPlane, m_farPlane);
    out[0] *= 2.0f / width;
    out[5] *= 2.0f / height;
    out[12] += (x0 + x1) / (x0 - x1);
    out[13] += (y0 + y1) / (y0 - y1);
}

void PCameraNode::setPerspective(bool perspective)
{
    m_perspective = perspective ? 1 : 0;
    updateProjection();
}

void PCameraNode::setFov(float degrees)
{
    m_fov = degrees;
    updateProjection();
}

void PCameraNode::setClipPlanes(float nearPlane, float farPlane)
{
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    updateProjection();
}

void PCameraNode::setAspect(float aspect)
{
    m_aspect = aspect;
    updateProjection();
}

void PCameraNode::setExtents(float left, float right, float bottom, float top)
{
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    updateProjection();
}

// ------------------------------------------------------------------ files

PResult PCameraNode::load(PFileFormat& file)
{
    // A file without the attribute yields a perspective camera.
    int32_t perspective = 1;
    file.getAttribute(cameraAttribute(kCameraIsPerspective), &perspective);
    m_perspective = perspective != 0 ? 1 : 0;
    readCameraFloat(file, kCameraNearPlane, &m_nearPlane);
    readCameraFloat(file, kCameraFarPlane, &m_farPlane);
    // Only the parameters of the chosen kind are read; those of the other kind keep their present
    // values.
    if (m_perspective) {
        readCameraFloat(file, kCameraFov, &m_fov);
        readCameraFloat(file, kCameraAspect, &m_aspect);
    } else {
        readCameraFloat(file, kCameraTop, &m_top);
        readCameraFloat(file, kCameraBottom, &m_bottom);
        readCameraFloat(file, kCameraLeft, &m_left);
        readCameraFloat(file, kCameraRight, &m_right);
    }
    if (const PResult result = PNode::load(file))
        return result;
    // The fields were written directly, without the setters, so the projection is computed once
    // here.
    updateProjection();
    return kPOk;
}

PResult PCameraNode::save(PFileFormat& file)
{
    const int32_t perspective = m_perspective ? 1 : 0;
    PResult result = file.writeAttribute(cameraAttribute(kCameraIsPerspective), kPValueInt, &perspective);
    const struct {
        CameraAttribute attribute;
        const float* value;
        bool written;
    } values[] = {
        {kCameraNearPlane, &m_nearPlane, true}, {kCameraFarPlane, &m_farPlane, true},   {kCameraFov, &m_fov, m_perspective != 0},
        {kCameraAspect, &m_aspect, m_perspective != 0}, {kCameraTop, &m_top, !m_perspective}, {kCameraBottom, &m_bottom, !m_perspective},
        {kCameraLeft, &m_left, !m_perspective},         {kCameraRight, &m_right, !m_perspective},
    };
    // The flags select the same attributes that load reads for this kind of projection. After the
    // first failure nothing more is written and that result is returned.
    for (const auto& value : values)
        if (result == kPOk && value.written)
            result = file.writeAttribute(cameraAttribute(value.attribute), kPValueFloat, value.value);
    if (result == kPOk)
        result = PNode::save(file);
    return result;
}

PResult PCameraNode::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PNode::copyInto(target, context))
        return result;
    PCameraNode* copy = asCameraNode(target);
    if (!copy)
        return kPWrongType;
    // Setters run only for differing values, which saves recomputing. A perspective copy whose
    // parameters already match therefore keeps a matrix given to setProjectionMatrix, while an
    // orthographic one is always recomputed by setExtents.
    if (copy->m_perspective != m_perspective)
        copy->setPerspective(m_perspective != 0);
    if (copy->m_nearPlane != m_nearPlane || copy->m_farPlane != m_farPlane)
        copy->setClipPlanes(m_nearPlane, m_farPlane);
    if (m_perspective) {
        if (copy->m_aspect != m_aspect)
            copy->setAspect(m_aspect);
        if (copy->m_fov != m_fov)
            copy->setFov(m_fov);
    } else {
        // An orthographic copy keeps its own aspect.
        copy->setExtents(m_left, m_right, m_bottom, m_top);
    }
    return kPOk;
}

PCameraNode* asCameraNode(PObject* object)
{
    // The kind test is what makes the static cast valid; a null object gives null.
    return object && object->isKindOf(&PTypes::CAMERANODE) ? static_cast<PCameraNode*>(object) : nullptr;
}
