#pragma once
// The OpenGL device: the headless device's rules, state tables, recorder
// and tracker, with every accepted draw, clear and present also drawn
// through OpenGL 4.5 core (Direct3D's depth range and origin through
// glClipControl). Without a display the context is EGL's surfaceless one
// (Mesa renders it on the CPU); the back buffer is then a framebuffer
// object. Programs need the GLSL the shader blobs carry (fx/shader_blob.h).
#include "platform/gfx/device.h"

#include <string>

namespace plat::gfx {

// The device, or null with `why` set when no OpenGL context can be made
// or the back buffer cannot.
Device* createGlDevice(System* system, const DeviceDesc& desc, std::string* why);

// Whether this build has the OpenGL device at all.
bool glDeviceBuiltIn();

// The process's choice, made once at start-up: `choice` is TV_GFX's value
// ("headless", "gl" or null for gl where a context can be made). After it
// System::createDevice makes devices of the chosen kind. Answers whether gl
// was chosen; a fallback to headless is told in one line on stderr.
bool startGraphics(const char* choice);
// Whether startGraphics chose gl: programs compiled at run time then need
// their GLSL too.
bool glChosen();

// The surface's pixels as the device drew them, copied into its memory
// (the headless device's memory already is that: Ok). InvalidCall for a
// surface without storage.
Result readBackSurface(Device* device, Surface* surface);

} // namespace plat::gfx
