#pragma once
// A camera (the element CAMERANODE): a node with a perspective or an
// orthographic projection. View space looks down -z with y up; clip space
// keeps x, y and z within [-w, w], the near plane at -w and the far plane
// at +w. The view matrix is the inverse of the camera's world matrix, and
// view-projection is view times projection (row vectors).
#include "engine/scene/objects/PNode.h"

#include <cstdint>

struct vec3;

// With s the cotangent of half the vertical field of view: rows (s/aspect,
// 0, 0, 0), (0, s, 0, 0), (0, 0, (n+f)/(n-f), -1), (0, 0, 2nf/(n-f), 0).
float* buildPerspectiveMatrix(float out[16], float fovRadians, float aspect, float nearPlane, float farPlane);
float* buildOrthographicMatrix(float out[16], float left, float right, float bottom, float top, float nearPlane,
                               float farPlane);
// The view matrix of a camera at eye looking at target (down its -z) with
// y as near the up hint as it can be: the inverse of the world matrix with
// rows x = up x z, y = z x x, z = (eye - target) normalised, eye. When up
// is parallel to the view, (0, 0, 1) stands in for it, then (1, 0, 0).
float* buildLookAtMatrix(float out[16], const vec3& eye, const vec3& target, const vec3& up);

class PCameraNode : public PNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // The projection from the parameters; an orthographic one divides its
    // vertical extent about its middle by the aspect.
    virtual void updateProjection();
    // The projection that shows only [x0, x1] x [y0, y1] of the normalised
    // device square on the whole target; the projection itself when either
    // extent is zero.
    virtual void getSubRectProjection(float out[16], float x0, float y0, float x1, float y1) const;
    // View and view-projection from the world matrix, which the caller has
    // brought up to date.
    void updateViewMatrices();
    // The device depth of a world point (z / w for a perspective camera).
    float getDepth(const float point[3]) const;

    bool isPerspective() const { return m_perspective != 0; }
    float getFov() const { return m_fov; }
    float getNearPlane() const { return m_nearPlane; }
    float getFarPlane() const { return m_farPlane; }
    float getAspect() const { return m_aspect; }
    float getTop() const { return m_top; }
    float getBottom() const { return m_bottom; }
    float getLeft() const { return m_left; }
    float getRight() const { return m_right; }
    // Each setter recomputes the projection.
    void setPerspective(bool perspective);
    void setFov(float degrees);
    void setClipPlanes(float nearPlane, float farPlane);
    void setAspect(float aspect);
    void setExtents(float left, float right, float bottom, float top);
    const float* getProjectionMatrix() const { return m_projection; }
    // A projection of the caller's (a screenshot tile's part of the view),
    // kept until a parameter setter or updateProjection computes it again.
    void setProjectionMatrix(const float projection[16]);
    const float* getViewMatrix() const { return m_view; }
    const float* getViewProjectionMatrix() const { return m_viewProjection; }

    PCameraNode(PDatabase* database, const char* id);

private:
    uint8_t m_perspective = 1;
    float m_fov = 45.0f;
    float m_nearPlane = 0.1f;
    float m_farPlane = 10000.0f;
    float m_aspect = 1.0f;
    float m_top = 1.0f;
    float m_bottom = -1.0f;
    float m_left = -1.0f;
    float m_right = 1.0f;
    alignas(16) float m_projection[16];
    alignas(16) float m_view[16];
    alignas(16) float m_viewProjection[16];
};

// The object when it is a kind of CAMERANODE, else null.
PCameraNode* asCameraNode(PObject* object);
