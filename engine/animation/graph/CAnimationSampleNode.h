#pragma once
// A leaf that samples one clip of the provider at a time; its owner writes
// the handle, time and rate before each evaluation. Handle -1 (or one the
// provider does not know) leaves the default pose.
#include "engine/animation/graph/CAnimationNode.h"

class CAnimation;

class CAnimationSampleNode final : public CAnimationNode {
public:
    // Parameters: f32 time, f32 fraction, i32 keyed count k, i32 constant
    // count q, then k + q i16 pose slots. References: the four key rows, the
    // keyed channel table (16k bytes), the constant values (16q bytes).
    struct Parameters {
        float time;
        float fraction;
        int32_t keyedCount;
        int32_t constantCount;
    };

    int32_t getParameterBlockSize(const CAnimationProvider* provider) const override;
    int32_t getDataSize(const CAnimationProvider* provider) const override;
    void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                              int32_t* size) const override;
    bool startsFromDefaultPose() const override { return true; }
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return 0; }
    CAnimationNode* getInput(int32_t) const override { return nullptr; }
    // i16 handle, u8 rate byte, u32 bits of the f32 time: seven bytes.
    void writeState(paByteStream& stream) const override;
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override {}
    void propagateDepth(int32_t) override {}
    int32_t getOperationKind() const override { return kOperationSample; }

    // truncate(clamp(rate / 16 + 0.5, 0, 1) x 255): rates -8 to 8.
    static uint8_t rateByte(float rate);
    static float rateFromByte(uint8_t byte) { return float(byte) / 255.0f * 16.0f - 8.0f; }

    int32_t handle = -1;
    float time = 0.0f;
    float rate = 1.0f;

private:
    // The clip of the handle, null for a negative or unknown one.
    const CAnimation* clipOf(const CAnimationProvider* provider) const;
};
