/*
 * Forwards the engine's debug shapes to whichever renderer is installed and drops them when there
 * is none. Each helper loads the pointer once into a local, so the null test and the call use the
 * same renderer even if another thread changes the slot between them.
 */
#include "engine/core/base/paDebugDraw.h"

#include <atomic>

namespace {

// Simulation jobs draw from worker threads: the slot is read atomically, and
// an installed renderer takes calls from any thread.
std::atomic<paDebugRenderer*> s_renderer{nullptr};

// Marks the duration as supplied even when the flag is 0, unlike the default duration that
// debugText3d passes.
paDebugDuration durationOf(float flag) { return paDebugDuration{flag, true}; }

} // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the writes made before it was installed.
void setDebugRenderer(paDebugRenderer* renderer) { s_renderer.store(renderer, std::memory_order_release); }

paDebugRenderer* debugRenderer() { return s_renderer.load(std::memory_order_acquire); }

void debugDrawSphere(const vec3& centre, float radius, const vec4& colour, float flag)
{
    if (paDebugRenderer* r = debugRenderer())
        r->sphere(centre, radius, colour, durationOf(flag), false);
}

void debugDrawCapsule(const vec3& a, const vec3& b, float radius, const vec4& colour, float flag)
{
    if (paDebugRenderer* r = debugRenderer())
        r->capsule(a, b, radius, vec3(0.0f, 0.0f, 0.0f), colour, durationOf(flag));
}

void debugDrawTriangle(const vec3& a, const vec3& b, const vec3& c, const vec4& colour, float flag)
{
    if (paDebugRenderer* r = debugRenderer())
        r->triangle(a, b, c, colour, durationOf(flag));
}

void debugDrawLine(const vec3& a, const vec3& b, const vec4& colour, float flag)
{
    if (paDebugRenderer* r = debugRenderer())
        r->line(paDebugRenderer::LineKind::Line, a, b, colour, durationOf(flag));
}

void debugText3d(const char* text, const vec3& position, const vec4& colour, float scale)
{
    // Null text becomes an empty string, so the renderer gets a valid pointer.
    if (paDebugRenderer* r = debugRenderer())
        r->text(text ? text : "", position, colour, scale, paDebugDuration{});
}
