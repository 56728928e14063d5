/*
 * Gives the process one OpenGL 4.5 core context that needs no window. The first call runs the EGL
 * set-up under call_once, and its outcome, a context or a failure text, stays in a static. A
 * failed set-up is therefore not tried again: later calls answer with the same reason. On success
 * a call makes the context current on its own thread, unless it already is.
 */
#include "platform/gfx/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace plat::gfx::gl {

namespace {

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string failure; // set when the one attempt failed
};

// eglGetError hands out the last error and resets it, so this must run straight after the failing
// call, before another EGL call replaces the code.
std::string eglFailure(const char* call)
{
    char text[96];
    snprintf(text, sizeof(text), "%s failed (EGL error 0x%04X)", call, unsigned(eglGetError()));
    return text;
}

void createContext(Context* c)
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        c->failure = "EGL offers no platform displays";
        return;
    }
    c->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (c->display == EGL_NO_DISPLAY || !eglInitialize(c->display, &major, &minor)) {
        c->failure = eglFailure("eglInitialize of the surfaceless display");
        c->display = EGL_NO_DISPLAY;
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        c->failure = eglFailure("eglBindAPI(OpenGL)");
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    c->context = eglCreateContext(c->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c->context == EGL_NO_CONTEXT)
        c->failure = eglFailure("eglCreateContext(OpenGL 4.5 core)");
}

} // namespace

bool makeContextCurrent(std::string* why)
{
    static Context context;
    static std::once_flag made;
    std::call_once(made, [] { createContext(&context); });
    if (!context.failure.empty()) {
        *why = context.failure;
        return false;
    }
    if (eglGetCurrentContext() == context.context)
        return true;
    // EGL lets a context be current on one thread at a time, so this fails while another thread
    // still holds it.
    if (!eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.context)) {
        *why = eglFailure("eglMakeCurrent");
        return false;
    }
    return true;
}

} // namespace plat::gfx::gl
