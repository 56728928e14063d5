#pragma once
// The debug-drawing primitives that code and scripts hand their outlines
// to, and the debug renderer they reach. No renderer is installed in the
// program, so every primitive draws nothing and stores nothing; a renderer
// installed with setDebugRenderer (a tool's, or a test's recorder) receives
// each shape with its arguments already converted.
#include "engine/core/math/paVector.h"

class CRenderInterface;
class CTextManager;
class CTexture2;

// How long a shape stays: supplied false means the caller gave none (then
// seconds is 0).
struct paDebugDuration {
    float seconds = 0.0f;
    bool supplied = false;
};

class paDebugRenderer {
public:
    enum class LineKind : uint8_t { Line, Arrow, Rectangle };

    virtual ~paDebugRenderer() = default;
    // Drops shapes older than seconds.
    virtual void expire(float seconds) = 0;
    virtual void render(CRenderInterface* renderInterface, const float viewProjection[16], CTextManager* text) = 0;
    virtual void box(const vec3& minimum, const vec3& maximum, const vec4& colour, paDebugDuration duration) = 0;
    // Lines, arrows and rectangles (a and b opposite corners) share one shape.
    virtual void line(LineKind kind, const vec3& a, const vec3& b, const vec4& colour, paDebugDuration duration) = 0;
    virtual void texturedRectangle(const vec3& a, const vec3& b, CTexture2* texture, paDebugDuration duration) = 0;
    virtual void line2(const vec2& a, const vec2& b, const vec4& colour, paDebugDuration duration) = 0;
    // Cylinders and cones (a the base, b the tip) share one shape.
    virtual void cylinder(bool cone, const vec3& a, const vec3& b, float radius, const vec4& colour,
                          paDebugDuration duration) = 0;
    // Circles and disks share one shape.
    virtual void circle(bool disk, const vec3& centre, float radius, const vec3& normal, const vec4& colour,
                        paDebugDuration duration) = 0;
    virtual void capsule(const vec3& a, const vec3& b, float radius, const vec3& third, const vec4& colour,
                         paDebugDuration duration) = 0;
    virtual void sphere(const vec3& centre, float radius, const vec4& colour, paDebugDuration duration,
                        bool solid) = 0;
    virtual void text(const char* text, const vec3& position, const vec4& colour, float size,
                      paDebugDuration duration) = 0;
    virtual void triangle(const vec3& a, const vec3& b, const vec3& c, const vec4& colour,
                          paDebugDuration duration) = 0;
    // marker is null without a marker fraction.
    virtual void distribution(const vec2& from, const vec2& to, float first, float second, const vec2* marker,
                              const vec4& colour, float scale, bool flag, paDebugDuration duration) = 0;
    virtual void axis(const vec3& position, const float rotation[16], float size, paDebugDuration duration) = 0;
};

// The installed renderer (none: null). The caller keeps it alive while
// installed; main thread only.
void setDebugRenderer(paDebugRenderer* renderer);
paDebugRenderer* debugRenderer();

// What the engine's own code draws with; flag is passed on as the duration.
void debugDrawSphere(const vec3& centre, float radius, const vec4& colour, float flag);
void debugDrawCapsule(const vec3& a, const vec3& b, float radius, const vec4& colour, float flag);
void debugDrawTriangle(const vec3& a, const vec3& b, const vec3& c, const vec4& colour, float flag);
void debugDrawLine(const vec3& a, const vec3& b, const vec4& colour, float flag);
// A text at a world point, at a scale of the debug font.
void debugText3d(const char* text, const vec3& position, const vec4& colour, float scale);
