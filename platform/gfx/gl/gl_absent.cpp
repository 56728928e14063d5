// The OpenGL device's entry points in a build without EGL and OpenGL: every
// device is headless.
#include "platform/gfx/gl/gl_device.h"

#include <cstdio>
#include <string>

namespace plat::gfx {

bool glDeviceBuiltIn() { return false; }

Device* createGlDevice(System*, const DeviceDesc&, std::string* why)
{
    *why = "built without EGL and OpenGL";
    return nullptr;
}

bool startGraphics(const char* choice)
{
    if (!choice || std::string(choice) != "headless")
        fprintf(stderr, "graphics: headless device (built without EGL and OpenGL)\n");
    return false;
}

bool glChosen() { return false; }

Result readBackSurface(Device*, Surface* surface) { return surface && surface->pixels() ? Result::Ok : Result::InvalidCall; }

} // namespace plat::gfx
