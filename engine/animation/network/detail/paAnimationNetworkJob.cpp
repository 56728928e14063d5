/*
 * Runs a program of pose operations over an array of pose buffers, where a pose is four floats per
 * channel. One shape check vets the buffers, indices and blocks, both for the kernel and for
 * callers that only want the check. The kernel then takes the operations in order and picks a
 * function by kind, which returns the pose it wrote, one of its inputs unchanged, or null. An
 * input that is passed on is not copied: later records are redirected to the buffer where it lies.
 * Only buffer 0, which holds the job's result, receives a copy.
 */
#include "engine/animation/network/detail/paAnimationNetworkJob.h"

#include "engine/animation/clips/paClipInterpolation.h"
#include "engine/animation/clips/paKeyDecoders.h"
#include "engine/animation/graph/CAnimationNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paQuat.h"

#include <cstring>

namespace {

constexpr int32_t kSlotBytes = 16;

// One 8-byte entry of the channel table, read in place, so its layout must match the 8 bytes per
// channel that shape demands.
struct Channel {
    uint16_t kind;
    uint16_t joint;
    // Index of a float in a layer's weight row, used by layeredBlend; an index past the row's end
    // counts as weight 0.
    uint16_t weightSlot;
    uint16_t unused;
};

// What one operation gets to work with. The entries of inputs may be null, and those from n up to
// kMaxInputs are null, so reading inputs[0] is valid even when n is 0.
struct Kernel {
    float* out;
    const float* const* inputs;
    int32_t n;
    const paParameterBlockHeader* block;
    const Channel* channels;
    int32_t channelCount;
};

void identityPose(const Kernel& k)
{
    for (int32_t c = 0; c < k.channelCount; ++c)
        identityPoseSlot(k.out + c * 4, k.channels[c].kind);
}

void copyPose(float* out, const float* in, int32_t channels)
{
    // An operation may name the same buffer as input and output, and memcpy must not be given
    // overlapping memory.
    if (out != in)
        std::memcpy(out, in, size_t(channels) * kSlotBytes);
}

// Rotation slots slerp, the others lerp all four floats.
void blendSlot(float* out, const float* a, const float* b, float t, int32_t kind)
{
    // The blends pass the same slot as out and a. The rotation is therefore computed in full
    // before the first write, and the lerp reads a[i] before it stores out[i].
    if (kind == kChannelRotation) {
        const quat q = slerpQ(t, quat(a[0], a[1], a[2], a[3]), quat(b[0], b[1], b[2], b[3]));
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        out[3] = q.w;
    } else {
        for (int32_t i = 0; i < 4; ++i)
            out[i] = a[i] + (b[i] - a[i]) * t;
    }
}

const void* reference(const paParameterBlockHeader* block, uint32_t i)
{
    // The block stores plain addresses as integers. blockFits has made sure that the entries the
    // kernels ask for are present.
    return reinterpret_cast<const void*>(uintptr_t(dataReferences(block)[i].address));
}

const float* rootReset(const Kernel& k)
{
    if (!k.inputs[0])
        return nullptr;
    // The only parameter is a joint index. All channels of that joint become identity and the
    // others are copied, so an index that matches no channel gives a plain copy.
    const int32_t joint = *reinterpret_cast<const int32_t*>(blockParameters(k.block));
    for (int32_t c = 0; c < k.channelCount; ++c) {
        float* slot = k.out + c * 4;
        if (k.channels[c].joint == joint)
            identityPoseSlot(slot, k.channels[c].kind);
        else
            std::memcpy(slot, k.inputs[0] + c * 4, kSlotBytes);
    }
    return k.out;
}

const float* priorityCrossFade(const Kernel& k)
{
    // The block holds n float weights followed by n integer priorities, hence the 8 bytes per
    // input in blockFits.
    const float* weights = reinterpret_cast<const float*>(blockParameters(k.block));
    const int32_t* priorities = reinterpret_cast<const int32_t*>(weights + k.n);
    int32_t selected[4];
    int32_t count = 0;
    // Inputs are taken in their own order and the search ends at four, so a further input is left
    // out whatever its priority.
    for (int32_t i = 0; i < k.n && count < 4; ++i) {
        if (!(weights[i] > 0.01f))
            continue;
        int32_t at = count;
        // Insertion sort by ascending priority. The strict comparison keeps equal priorities in
        // input order: priorities 5, 1, 5 give the order 1, 0, 2.
        while (at > 0 && priorities[selected[at - 1]] > priorities[i]) {
            selected[at] = selected[at - 1];
            --at;
        }
        selected[at] = i;
        ++count;
    }
    // A sole input is passed on as it is, whatever its weight, and may be null.
    if (count == 1)
        return k.inputs[selected[0]];
    if (count == 0 || !k.inputs[selected[0]]) {
        identityPose(k);
        if (count == 0)
            return k.out;
    } else {
        copyPose(k.out, k.inputs[selected[0]], k.channelCount);
    }
    // The lowest priority is the base and its weight plays no part; each higher input is blended
    // over the result so far. Weights are not normalised: with 0.5 for both the second and third
    // input, a lerped channel ends as 0.25, 0.25 and 0.5 of the three.
    for (int32_t s = 1; s < count; ++s) {
        const float* in = k.inputs[selected[s]];
        const float w = weights[selected[s]];
        if (!in || !(w > 0.01f))
            continue;
        for (int32_t c = 0; c < k.channelCount; ++c)
            blendSlot(k.out + c * 4, k.out + c * 4, in + c * 4, w, k.channels[c].kind);
    }
    return k.out;
}

const float* layeredBlend(const Kernel& k)
{
    if (k.n < 2)
        return k.inputs[0];
    // The table opens with four words: the second is the row length in groups of four floats, the
    // third and fourth are the weights of layers 1 and 2. The rows of per-channel weights follow.
    const float* table = static_cast<const float*>(reference(k.block, 0));
    const int32_t rowLength = reinterpret_cast<const int32_t*>(table)[1];
    if (k.inputs[0])
        copyPose(k.out, k.inputs[0], k.channelCount);
    else
        identityPose(k);
    // The header has weights for two layers, so inputs beyond the third are not read.
    const int32_t n = k.n < 3 ? k.n : 3;
    for (int32_t i = 1; i < n; ++i) {
        const float* in = k.inputs[i];
        if (!in)
            continue;
        const float weight = table[1 + i];
        const float* row = table + 4 + (i - 1) * rowLength * 4;
        for (int32_t c = 0; c < k.channelCount; ++c) {
            const int32_t slot = k.channels[c].weightSlot;
            // With a row length of 2 the row has 8 floats, so a channel with weight slot 9 gets 0
            // and keeps the base pose.
            const float f = slot < rowLength * 4 ? row[slot] * weight : 0.0f;
            if (f > 0.0f)
                blendSlot(k.out + c * 4, k.out + c * 4, in + c * 4, f, k.channels[c].kind);
        }
    }
    return k.out;
}

const float* twoInputBlend(const Kernel& k)
{
    const float* w = static_cast<const float*>(reference(k.block, 0));
    const float w0 = w[0], w1 = w[1];
    const float* a = k.n > 0 ? k.inputs[0] : nullptr;
    const float* b = k.n > 1 ? k.inputs[1] : nullptr;
    // A zero weight passes the other input on without blending, and two zero weights choose the
    // first. The returned input may be null.
    if ((w0 == 0.0f && w1 == 0.0f) || w1 == 0.0f)
        return a;
    if (w0 == 0.0f)
        return b;
    if (!a || !b)
        return a ? a : b;
    // Weights 1 and 3 give 0.75, three quarters of the way to the second input.
    const float t = w1 / (w0 + w1);
    for (int32_t c = 0; c < k.channelCount; ++c) {
        const int32_t kind = k.channels[c].kind;
        // Slots of other kinds are not written and keep what the buffer held, which is the default
        // pose if the record asked for it.
        if (kind == kChannelRotation || kind == kChannelTranslation || kind == kChannelScale)
            blendSlot(k.out + c * 4, a + c * 4, b + c * 4, t, kind);
    }
    return k.out;
}

const float* clipSample(const Kernel& k)
{
    const auto* p = reinterpret_cast<const CAnimationSampleNode::Parameters*>(blockParameters(k.block));
    const int32_t keyed = p->keyedCount;
    const int32_t constants = p->constantCount;
    // The slot numbers follow the parameters directly, the keyed channels first and then the
    // constant ones. A negative number means the channel is not written to the pose.
    const int16_t* slots = reinterpret_cast<const int16_t*>(p + 1);
    if (constants > 0) {
        // Keyed channels take references 0 to 4, so the constant values come at 5, or at 0 when
        // nothing is keyed.
        const uint8_t* values = static_cast<const uint8_t*>(reference(k.block, keyed > 0 ? 5 : 0));
        for (int32_t c = 0; c < constants; ++c)
            if (slots[keyed + c] >= 0)
                std::memcpy(k.out + slots[keyed + c] * 4, values + c * 16, kSlotBytes);
    }
    if (keyed > 0) {
        const uint8_t* rows[4];
        // The four rows hold the keys that the interpolation takes; a channel's key lies at the
        // same keyOffset in each row.
        for (uint32_t r = 0; r < 4; ++r)
            rows[r] = static_cast<const uint8_t*>(reference(k.block, r));
        const uint8_t* table = static_cast<const uint8_t*>(reference(k.block, 4));
        const float u = p->fraction;
        for (int32_t c = 0; c < keyed; ++c) {
            const int32_t slot = slots[c];
            if (slot < 0)
                continue;
            paKeyedChannel channel;
            // Copied out instead of read through a cast, so the byte table needs no particular
            // alignment.
            std::memcpy(&channel, table + c * 16, sizeof channel);
            float* out = k.out + slot * 4;
            if (channel.kind == kChannelRotation) {
                const paRotationKeyDecoder decode = g_rotationKeyDecoders[channel.format];
                const quat q = squadKeys(u, decode(rows[0] + channel.keyOffset, channel),
                                         decode(rows[1] + channel.keyOffset, channel),
                                         decode(rows[2] + channel.keyOffset, channel),
                                         decode(rows[3] + channel.keyOffset, channel));
                out[0] = q.x;
                out[1] = q.y;
                out[2] = q.z;
                out[3] = q.w;
            } else {
                const paVectorKeyDecoder decode = g_vectorKeyDecoders[channel.format];
                const vec3 v = catmullRomVec3(u, decode(rows[0] + channel.keyOffset, channel),
                                              decode(rows[1] + channel.keyOffset, channel),
                                              decode(rows[2] + channel.keyOffset, channel),
                                              decode(rows[3] + channel.keyOffset, channel));
                out[0] = v.x;
                out[1] = v.y;
                out[2] = v.z;
                out[3] = channel.kind == kChannelScale ? 1.0f : 0.0f;
            }
        }
    }
    return k.out;
}

using KernelFn = const float* (*)(const Kernel&);
// Indexed by operation kind, so the order must follow the kOperation constants. A new kind also
// needs a case in blockFits and a higher limit in shape.
constexpr KernelFn kKernels[5] = {&rootReset, &priorityCrossFade, &layeredBlend, &twoInputBlend, &clipSample};

// The references an operation of the kind reads (a sample's depend on its
// counts), or -1 when the block's parameters cannot hold what it reads.
bool blockFits(int32_t kind, const paParameterBlockHeader* block, uint32_t size, int32_t inputCount)
{
    // The size is tested first because the other tests read the header. The offset must be the one
    // computed from the reference capacity, and the last test keeps the unsigned subtraction below
    // from wrapping.
    if (size < sizeof(paParameterBlockHeader) || block->referenceCount > block->referenceCapacity ||
        block->parameterOffset != uint32_t(parameterOffsetFor(int32_t(block->referenceCapacity))) ||
        block->parameterOffset > size)
        return false;
    const uint32_t room = size - block->parameterOffset;
    switch (kind) {
    case kOperationRootReset:
        return room >= 4;
    case kOperationPriorityCrossFade:
        return room >= uint32_t(inputCount) * 8;
    case kOperationLayeredBlend:
        return block->referenceCount >= 1 && dataReferences(block)[0].size >= 16;
    case kOperationTwoInputBlend:
        return block->referenceCount >= 1 && dataReferences(block)[0].size >= 8;
    case kOperationSample: {
        if (room < sizeof(CAnimationSampleNode::Parameters))
            return false;
        const auto* p = reinterpret_cast<const CAnimationSampleNode::Parameters*>(blockParameters(block));
        // The limits come before the arithmetic below, so the sum of the counts cannot overflow.
        if (p->keyedCount < 0 || p->constantCount < 0 || p->keyedCount > 1024 || p->constantCount > 1024)
            return false;
        const uint32_t need = block->referenceCount;
        // Ten keyed and three constant channels want 5 + 1 = 6 references and 13 slot numbers,
        // which take 26 bytes after the parameters.
        const uint32_t want = (p->keyedCount > 0 ? 5u : 0u) + (p->constantCount > 0 ? 1u : 0u);
        return need == want && room >= sizeof(CAnimationSampleNode::Parameters) +
                                            uint32_t(p->keyedCount + p->constantCount) * 2;
    }
    default:
        return false;
    }
}

// The order of the checks matters: the counts are bounded before sizes are computed from them, and
// each buffer's size is checked before its contents are read.
bool shape(const paKernelArgs& a)
{
    if (!a.counts(5, 2))
        return false;
    paJobFault* f = a.fault();
    const int64_t channels = a.param(0);
    const int64_t operations = a.param(1);
    // These bounds keep the sizes below within 32 bits; the largest pose takes 16 x 65535 =
    // 1048560 bytes.
    if (channels < 0 || channels > 65535 || operations < 0 || operations > 32)
        return f->set("%s: %lld channels and %lld operations", a.jobName(), static_cast<long long>(channels),
                      static_cast<long long>(operations));
    if (!a.record(a.in(0), int32_t(4 + 8 * channels), "the channel table") ||
        !a.record(a.in(1), int32_t(operations * int64_t(sizeof(paNetworkProgramRecord))), "the program") ||
        !a.record(a.in(2), int32_t(4 * operations), "the operation kinds") ||
        !a.record(a.in(3), int32_t(16 * channels), "the default pose") ||
        !a.record(a.out(1), 4, "the status word"))
        return false;
    if (*static_cast<const uint32_t*>(a.in(0).data) != uint32_t(channels))
        return f->set("%s: the channel table states %u channels, not %lld", a.jobName(),
                      *static_cast<const uint32_t*>(a.in(0).data), static_cast<long long>(channels));
    const int64_t poseBytes = 16 * channels;
    // With 50 channels a pose takes 800 bytes, so 2400 bytes make 3 buffers. No channels gives 0
    // buffers and a fault, and the divisor of 1 below avoids a modulo by zero.
    const int64_t buffers = poseBytes > 0 ? a.out(0).size / poseBytes : 0;
    if (!a.out(0).data || a.out(0).size % (poseBytes > 0 ? poseBytes : 1) != 0 || buffers < 1 || buffers > 32)
        return f->set("%s: pose buffers of %d bytes for %lld channels", a.jobName(), a.out(0).size,
                      static_cast<long long>(channels));
    const auto* program = static_cast<const paNetworkProgramRecord*>(a.in(1).data);
    const int32_t* kinds = static_cast<const int32_t*>(a.in(2).data);
    const CJobBuffer& blocks = a.in(4);
    for (int64_t i = 0; i < operations; ++i) {
        const paNetworkProgramRecord& r = program[i];
        if (kinds[i] < 0 || kinds[i] > 4 || r.inputCount < 0 || r.inputCount > paNetworkProgramRecord::kMaxInputs ||
            r.output < 0 || r.output >= buffers)
            return f->set("%s: operation %lld has kind %d, %d inputs and output %d", a.jobName(),
                          static_cast<long long>(i), kinds[i], r.inputCount, r.output);
        for (int32_t j = 0; j < r.inputCount; ++j)
            if (r.inputs[j] < -1 || r.inputs[j] >= buffers)
                return f->set("%s: operation %lld reads buffer %d of %lld", a.jobName(), static_cast<long long>(i),
                              r.inputs[j], static_cast<long long>(buffers));
        // The sum is made in 64 bits so that a large offset cannot wrap around. The range is
        // tested before blockFits reads the header at that offset.
        if (!blocks.data || int64_t(r.blockOffset) + r.blockSize > blocks.size || (r.blockOffset & 15) != 0 ||
            !blockFits(kinds[i], reinterpret_cast<const paParameterBlockHeader*>(
                                     static_cast<const uint8_t*>(blocks.data) + r.blockOffset),
                       r.blockSize, r.inputCount))
            return f->set("%s: operation %lld has a block of %u bytes at %u of %d", a.jobName(),
                          static_cast<long long>(i), r.blockSize, r.blockOffset, blocks.size);
    }
    return true;
}

void animationNetworkKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    // Everything after this indexes without further tests and relies on what shape checks.
    a.begin(&shape);
    const int32_t channelCount = int32_t(a.param(0));
    const int32_t operations = int32_t(a.param(1));
    auto* channels = reinterpret_cast<const Channel*>(static_cast<const uint8_t*>(a.in(0).data) + 4);
    // Not const, because the loop below rewrites inputs of later records; after the run the
    // program may differ from what was passed in.
    auto* program = static_cast<paNetworkProgramRecord*>(a.in(1).data);
    const int32_t* kinds = static_cast<const int32_t*>(a.in(2).data);
    const float* defaultPose = static_cast<const float*>(a.in(3).data);
    const uint8_t* blocks = static_cast<const uint8_t*>(a.in(4).data);
    float* poses = static_cast<float*>(a.out(0).data);
    int32_t* status = static_cast<int32_t*>(a.out(1).data);
    *status = 1;
    const int32_t stride = channelCount * 4;
    for (int32_t i = 0; i < operations; ++i) {
        paNetworkProgramRecord& r = program[i];
        // Slots past the record's inputs read as null: a layer whose
        // replicated count is 0 has no input 0.
        const float* inputs[paNetworkProgramRecord::kMaxInputs] = {};
        for (int32_t j = 0; j < r.inputCount; ++j)
            inputs[j] = r.inputs[j] < 0 ? nullptr : poses + r.inputs[j] * stride;
        float* out = poses + r.output * stride;
        // Gives a defined value to slots that the operation may leave alone, such as channels a
        // clip does not have.
        if (r.startsFromDefaultPose)
            copyPose(out, defaultPose, channelCount);
        const Kernel k{out, inputs, r.inputCount,
                       reinterpret_cast<const paParameterBlockHeader*>(blocks + r.blockOffset), channels,
                       channelCount};
        const float* result = kKernels[kinds[i]](k);
        // Only the operation that writes buffer 0 decides the status. A null result leaves no pose
        // there, whatever bytes the buffer holds.
        if (!result && r.output == 0)
            *status = 0;
        if (result == out)
            continue;
        // Buffer 0 is where the result is read after the job, so a passed-on input has to be
        // copied into it.
        if (r.output == 0) {
            if (result)
                copyPose(out, result, channelCount);
            continue;
        }
        // Later operations read the result where it lies.
        int32_t from = r.inputCount > 0 ? r.inputs[r.inputCount - 1] : -1;
        // Finds which buffer the returned pointer belongs to. A null result matches a null input,
        // whose index is -1, so later operations see a null there too.
        for (int32_t j = 0; j < r.inputCount; ++j)
            if (inputs[j] == result) {
                from = r.inputs[j];
                break;
            }
        // If this operation was to write buffer 3 but returned its input from buffer 5, later
        // inputs of 3 become 5. The scan does not look at later outputs, so it counts on buffer 3
        // not being written again for another pose.
        for (int32_t later = i + 1; later < operations; ++later)
            for (int32_t j = 0; j < program[later].inputCount; ++j)
                if (program[later].inputs[j] == r.output)
                    program[later].inputs[j] = from;
    }
}

} // namespace

paJobType g_animationNetworkJobType(&animationNetworkKernel, "paAnimationNetwork_job_");

// Runs the same check as the kernel and reports into the caller's fault, without evaluating
// anything.
bool checkAnimationNetworkJob(const CJob& job, paJobFault* fault) { return shape(paKernelArgs(job, fault)); }
