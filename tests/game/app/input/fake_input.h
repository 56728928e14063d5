#pragma once
// A fake controller whose channels a test sets (this frame's in `now`, last
// frame's in `last`), and a control manager over such controllers: by
// default its own pad, the first controller of type 2 (the pad map's).
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInputController.h"

#include <cstdint>
#include <vector>

namespace tvtest {

class FakeInputController : public CInputController {
public:
    static constexpr int32_t kChannels = 128;
    static constexpr int32_t kPadType = 2;

    explicit FakeInputController(int32_t type = kPadType) : m_type(type) {}
    float getChannel(int32_t index) const override { return index >= 0 && index < kChannels ? now[index] : 0.0f; }
    bool isDown(int32_t index, float threshold) const override { return threshold <= getChannel(index); }
    bool wasPressed(int32_t index, float threshold, bool) override
    {
        return threshold <= getChannel(index) && lastChannel(index) < threshold;
    }
    bool wasReleased(int32_t index, float threshold) const override
    {
        return getChannel(index) < threshold && threshold <= lastChannel(index);
    }
    bool connected() const override { return isConnected; }
    int32_t getType() const override { return m_type; }
    void setMotorSpeeds(float, float) override {}

    // This frame's values become last frame's.
    void nextFrame()
    {
        for (int32_t i = 0; i < kChannels; ++i)
            last[i] = now[i];
    }

    float now[kChannels] = {};
    float last[kChannels] = {};
    bool isConnected = true;

private:
    float lastChannel(int32_t index) const { return index >= 0 && index < kChannels ? last[index] : 0.0f; }

    int32_t m_type;
};

class FakeInputControlManager : public CIInputControlManager {
public:
    FakeInputControlManager() = default;
    FakeInputControlManager(const FakeInputControlManager&) = delete;
    FakeInputControlManager& operator=(const FakeInputControlManager&) = delete;

    bool init(float) override { return true; }
    void update(float) override {}
    // The n-th controller of the type in `controllers`, or null.
    CInputController* getController(int32_t type, int32_t n) override
    {
        for (FakeInputController* c : controllers)
            if (c->getType() == type && n-- == 0)
                return c;
        return nullptr;
    }

    FakeInputController pad;
    std::vector<FakeInputController*> controllers{&pad};
};

} // namespace tvtest
