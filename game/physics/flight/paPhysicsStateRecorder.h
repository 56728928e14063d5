#pragma once
// Where the physics simulation records the states a replay plays back. The
// replay lives above the physics, so it attaches through this interface.
class CPhysicsState;

class paPhysicsStateRecorder {
public:
    virtual void recordPhysicsState(const CPhysicsState& state) = 0;

protected:
    ~paPhysicsStateRecorder() = default;
};
