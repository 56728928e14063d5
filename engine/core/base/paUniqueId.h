#pragma once
// Process-wide ids for naming things ("CameraNode_%d"): 1, 2, 3 ... from any thread.
#include <cstdint>

int32_t nextUniqueId();
