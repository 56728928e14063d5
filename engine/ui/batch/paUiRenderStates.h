#pragma once
// The two-dimensional drawing state every direct-render UI draw starts
// from, for a target of width x height pixels: blending by source alpha
// (label and quad fades need it), no depth test or depth writes, no
// culling, and the whole target as viewport and scissor.
#include <cstdint>

class PRenderInterface;

void applyUiRenderStates(PRenderInterface* renderInterface, int32_t width, int32_t height);
