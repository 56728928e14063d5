#pragma once
// The animation core's scratch buffer: one block that the animation jobs
// share, made at start-up and released at shutdown.
#include <cstdint>

constexpr int32_t kAnimationScratchBytes = 262144;
constexpr int32_t kAnimationScratchAlignment = 128;

// Allocates the buffer (a second call keeps the first); its address.
void* allocAnimationScratchBuffer();
void freeAnimationScratchBuffer();
void* getAnimationScratchBuffer();
