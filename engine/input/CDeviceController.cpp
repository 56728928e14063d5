#include "engine/input/CDeviceController.h"

#include "engine/core/malloc/paMemory.h"

#include <cstring>
#include <utility>

CDeviceController::CDeviceController(paInputDevice* device, float threshold)
    : m_current(m_frames[0]), m_previous(m_frames[1]), m_channelCount(device->getChannelCount()), m_device(device)
{
    m_threshold = threshold;
}

float CDeviceController::getChannel(int32_t index) const
{
    return valid(index) ? m_current[index] : 0.0f;
}

bool CDeviceController::isDown(int32_t index, float threshold) const
{
    return valid(index) && threshold <= m_current[index];
}

bool CDeviceController::wasPressed(int32_t index, float threshold, bool consume)
{
    if (!valid(index) || !(threshold <= m_current[index] && threshold > m_previous[index]))
        return false;
    if (consume)
        m_previous[index] = 1.0f;
    return true;
}

bool CDeviceController::wasReleased(int32_t index, float threshold) const
{
    return valid(index) && threshold > m_current[index] && threshold <= m_previous[index];
}

namespace {

uint8_t motorByte(float speed)
{
    // Scripts give any number: the byte conversion needs 0 to 1.
    if (!(speed > 0.0f))
        return 0;
    return uint8_t(int32_t((speed < 1.0f ? speed : 1.0f) * 255.0f));
}

} // namespace

void CDeviceController::setMotorSpeeds(float low, float high)
{
    m_device->setMotorSpeeds(motorByte(low), motorByte(high));
}

void CDeviceController::update()
{
    std::swap(m_current, m_previous);
    memcpy(m_current, m_device->getValues(), sizeof(float) * size_t(m_channelCount));
}

void CDeviceController::clear()
{
    memset(m_frames, 0, sizeof m_frames);
}

void* CDeviceController::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "an input controller");
}

void CDeviceController::operator delete(void* block)
{
    paFree(block);
}
