#pragma once
// The process's OpenGL context: EGL's surfaceless platform on Mesa, made
// once and shared by every device of the process (each on the thread that
// draws, made current there).
#include <string>

namespace plat::gfx::gl {

// Makes the context current on this thread, creating it the first time;
// false with the reason when there is none (no EGL, no driver, no 4.5).
bool makeContextCurrent(std::string* why);

} // namespace plat::gfx::gl
