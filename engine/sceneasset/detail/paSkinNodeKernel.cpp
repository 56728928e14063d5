/*
 * Computes a skin node's skinning matrices and box, up to 32 joints at a time. The job function
 * only unpacks buffers, whose counts and sizes checkSkinNodeJob tests, and calls the kernel that
 * can also be called directly. The kernel copies each joint's world matrix and box out of the
 * cache by slot, then passes them to skinJoint with one pair of bounds shared by all batches.
 */
#include "engine/sceneasset/detail/paSkinNodeKernel.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/skinning/PSkinning.h"

#include <cstring>

namespace {

// Joints per batch: their gathered matrices (2 KB) and boxes (1 KB) stay in
// a fixed buffer on the stack.
constexpr uint32_t kBatch = 32;
// Stands in for every joint's scale vector when the caller passes no scales.
constexpr float kUnitScale[4] = {1, 1, 1, 1};

void skinNodeJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    const auto jointCount = uint32_t(job->getParam(0));
    // Returns before any buffer is touched, so the node's box keeps its old value.
    if (jointCount == 0)
        return;
    skinNodeKernel(jointCount, static_cast<const uint16_t*>(inputs[0].data),
                   *static_cast<const paSkinNodeParameters*>(inputs[1].data), static_cast<const float*>(inputs[2].data),
                   static_cast<const float*>(inputs[3].data),
                   inputs[4].size > 0 ? static_cast<const float*>(inputs[4].data) : nullptr,
                   static_cast<float*>(outputs[0].data), static_cast<float*>(outputs[1].data));
}

bool checkSkinNodeJob(const CJob& job, paJobFault* fault)
{
    // The counts come first because the tests below index inputs up to 4 and outputs up to 1.
    if (job.paramCount < 1 || job.inputCount != 5 || job.outputCount != 2)
        return fault->set("kuSkinNode_job_: 1 parameter, 5 inputs and 2 outputs");
    const paJobWord n = job.getParam(0);
    if (n < 0 || n > 65534)
        return fault->set("kuSkinNode_job_: joint count %ld outside 0-65534", long(n));
    // Matches the early return in skinNodeJob: without joints no buffer is read, so their sizes do
    // not matter.
    if (n == 0)
        return true;
    const int64_t joints = n;
    if (job.inputs[0].size < joints * 2)
        return fault->set("kuSkinNode_job_: input 0 holds %d bytes for %ld slots", job.inputs[0].size, long(n));
    if (job.inputs[1].size != int32_t(sizeof(paSkinNodeParameters)))
        return fault->set("kuSkinNode_job_: input 1 is %d bytes, not 32", job.inputs[1].size);
    if (job.inputs[2].size < 64)
        return fault->set("kuSkinNode_job_: input 2 is %d bytes, not 64", job.inputs[2].size);
    // A minimum, so a larger skeleton buffer passes: 65534 joints need 65534 x 64 = 4194176 bytes.
    if (job.inputs[3].size < joints * 64)
        return fault->set("kuSkinNode_job_: input 3 holds %d bytes for %ld inverse bind matrices", job.inputs[3].size,
                          long(n));
    if (job.inputs[4].size != 0 && job.inputs[4].size < joints * 16)
        return fault->set("kuSkinNode_job_: input 4 holds %d bytes for %ld scale vectors", job.inputs[4].size, long(n));
    if (job.outputs[0].size < joints * 48)
        return fault->set("kuSkinNode_job_: output 0 holds %d bytes for %ld matrices", job.outputs[0].size, long(n));
    if (job.outputs[1].size < 32)
        return fault->set("kuSkinNode_job_: output 1 is %d bytes, not 32", job.outputs[1].size);
    return true;
}

} // namespace

paJobType g_skinNodeJobType(&skinNodeJob, "kuSkinNode_job_", &checkSkinNodeJob);

void skinNodeKernel(uint32_t jointCount, const uint16_t* slots, const paSkinNodeParameters& parameters,
                    const float skinWorld[16], const float* inverseBinds, const float* scales, float* skinMatrices,
                    float box[8])
{
    float inverseWorld[16];
    invertAffineMatrix(inverseWorld, skinWorld);
    // The bounds start inside out, so the first real corner lies beyond both. A direct call with
    // jointCount 0 writes them to box as they are.
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    alignas(64) float worlds[kBatch * 16];
    alignas(32) float boxes[kBatch * 8];
    for (uint32_t first = 0; first < jointCount; first += kBatch) {
        // The last batch may be short: 70 joints run as 32, 32 and 6.
        const uint32_t count = jointCount - first < kBatch ? jointCount - first : kBatch;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t slot = slots[first + i];
            std::memcpy(worlds + i * 16, parameters.worldMatrices + slot * 16, 64);
            std::memcpy(boxes + i * 8, parameters.boxes + slot * 8, 32);
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Gathered data is indexed within the batch, per-joint input and output by the whole
            // joint number. Joint 40 is i = 8 of the second batch: its matrix sits at worlds + 128
            // and its result goes to skinMatrices + 480.
            const uint32_t j = first + i;
            skinJoint(worlds + i * 16, boxes + i * 8, scales ? scales + size_t(j) * 4 : kUnitScale,
                      inverseBinds + size_t(j) * 16, inverseWorld, skinMatrices + size_t(j) * 12, lo, hi);
        }
    }
    // The box is two rows of four floats; elements 3 and 7 are not written.
    box[0] = lo[0];
    box[1] = lo[1];
    box[2] = lo[2];
    box[4] = hi[0];
    box[5] = hi[1];
    box[6] = hi[2];
}
