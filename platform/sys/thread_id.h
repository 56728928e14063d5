#pragma once
#include <cstdint>

namespace plat {

// The operating system's id of the calling thread; unique among live threads.
uint32_t currentThreadId();

} // namespace plat
