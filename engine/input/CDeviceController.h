#pragma once
// The controller over one input device: it copies the device's channels each
// frame, keeping the previous frame's beside them.
#include "engine/input/CInputController.h"
#include "engine/input/paInputDevice.h"

class CDeviceController : public CInputController {
public:
    CDeviceController(paInputDevice* device, float threshold);

    float getChannel(int32_t index) const override;
    bool isDown(int32_t index, float threshold) const override;
    bool wasPressed(int32_t index, float threshold, bool consume) override;
    bool wasReleased(int32_t index, float threshold) const override;
    bool connected() const override { return m_device->isConnected(); }
    int32_t getType() const override { return m_device->getType(); }
    // Clamped to 0 to 1 (NaN reads 0), then stored in the device as bytes.
    void setMotorSpeeds(float low, float high) override;

    // Last frame's values become this frame's predecessors; the device's
    // values become this frame's.
    void update();
    // Both frames read 0.
    void clear();
    int32_t getChannelCount() const { return m_channelCount; }
    paInputDevice* getDevice() const { return m_device; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    bool valid(int32_t index) const { return index >= 0 && index < m_channelCount; }

    float m_frames[2][paInputDevice::kMaxChannels] = {};
    float* m_current;
    float* m_previous;
    int32_t m_channelCount;
    paInputDevice* m_device;
};
