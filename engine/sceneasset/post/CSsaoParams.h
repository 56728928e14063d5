#pragma once
// The ambient-occlusion settings record: plain values copied by value, a
// default-made record holding the defaults. The mask and blur passes read
// (radius, falloff, strength, blurFalloff) as one vector; the upsample
// blends the two fade pairs of fadeHack over the field-of-view range.
struct CSsaoParams {
    float upscaleTolerance = 0.01f;
    float radius = 0.05f;
    float strength = 0.25f;
    float falloff = 1.0f;
    float blurFalloff = 50.0f;
    float fadeHack[4] = {20.0f, 25.0f, 75.0f, 100.0f};
    float fadeHackFov[4] = {5.0f, 20.0f, 0.0f, 0.0f}; // degrees; z and w unread
    bool doubleBlur = false;
    bool directional = false;
    bool stencil = false;
    bool halfSharpStencil = false;
    bool stencilBlur = true;
    bool ssaoMask = true;
};
