#pragma once
// The blend-shape kernel "BlendShape_job_": adds weighted shapes to one chunk
// of a component's vertices in place. Each vertex's first six halves are its
// position and normal; a shape moves the position by weight x delta and turns
// the normal by the delta's rotation slerped from identity by the weight.
//
// Inputs, in order: the parameters (paBlendShapeJobParams); the active shapes
// (paBlendShapeActive each); the file's common range array ({first vertex,
// vertex count} each); the vertex chunk (stride x count bytes). Output: the
// chunk, the same storage as the input chunk. Parameter words: the address of
// the file whose deltas and ranges the shapes name, and its size, so that the
// active records keep their 16 bytes with 64-bit addresses. Native-only: the
// kernel reads through the address it is given.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

struct paBlendShapeJobParams {
    int32_t firstVertex;
    int32_t vertexCount;
    int32_t shapeCount;
    int32_t stride;
    int32_t tag;
};
static_assert(sizeof(paBlendShapeJobParams) == 20);

struct paBlendShapeActive {
    float weight;
    int32_t deltaOffset; // the shape's deltas, from the file's start
    int32_t firstRange;  // in the common range array
    int32_t rangeCount;
};
static_assert(sizeof(paBlendShapeActive) == 16);

extern paJobType g_blendShapeJobType;

// The kernel's work on a chunk that starts at vertex first, without a job:
// the reference the job is measured against, and the job's own body.
void blendShapeChunk(const paBlendShapeJobParams& params, const paBlendShapeActive* shapes, const uint8_t* ranges,
                     const uint8_t* file, uint8_t* chunk);
