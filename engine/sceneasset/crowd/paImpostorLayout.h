#pragma once
// The layout of the crowd's impostor atlases: the chain of bounding-box
// reduction levels under an atlas, the size of a cell in model units, how
// the source models are turned towards the camera, and the debug colours.
// Plain numbers, shared by the atlas targets and the impostor render.
#include "engine/core/math/paVector.h"

#include <cstdint>
#include <string>
#include <vector>

// Reduction passes by kind: 3 the first 8x8 pass over the atlas's mask,
// 2 a 4x4 reduction, 1 a 2x4 and 0 a 2x2 one (both drawn by the 2x4 shader).
struct paAabbLevel {
    int32_t kind;
    int32_t cellWidth;  // texels per cell after this level
    int32_t cellHeight;
    int32_t width;      // the level's texture
    int32_t height;
    bool float32;       // the last level; the others are A8R8G8B8
    std::string name;
};

// The chain under an atlas target whose temp target is width x height, for
// a group of `models` impostor models (at least 1) with index `group`; the
// cell width in texels goes to *cellWidth. It ends at one texel per cell.
std::vector<paAabbLevel> buildAabbChain(int32_t width, int32_t height, int32_t models, int32_t group,
                                        int32_t* cellWidth);

struct paImpostorBox {
    vec3 minimum;
    vec3 maximum;
};

// Half the side of a cell in model units: the widest reach of the boxes
// along x (from 0) or half the figure height, whichever is larger. A box
// whose diagonal reaches 5 is taken as a 0.2 cube: a stray node's box must
// not shrink every figure.
float impostorHalfCell(const std::vector<paImpostorBox>& boxes, float figureHeight);

// The direction the images face, in view space, from the representative
// seat's facing f: along the view axis with faceView, else along f; as the
// view looks steeply up or down on the seat (|f.y| > 0.3) f takes over.
vec3 impostorForward(const vec3& facing, bool faceView);

// The orientation rows of every impostor model: (-forward), up', right
// with right = forward x up and up' = right x forward, then (0, 0, 0, 1).
void impostorOrientation(const vec3& forward, const vec3& up, float out[16]);

// The clear colour that marks slot `slot`'s target with debug colours on.
vec4 impostorDebugColour(int32_t slot);
