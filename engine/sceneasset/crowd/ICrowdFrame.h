#pragma once
// What the frame renderer calls on the crowd each frame.
class CRenderInterface;

class ICrowdFrame {
public:
    virtual ~ICrowdFrame() = default;
    // Queues the seats' visibility on job queue 1.
    virtual void kickVisibility() = 0;
    virtual void renderPass(CRenderInterface* renderInterface) = 0;
};
