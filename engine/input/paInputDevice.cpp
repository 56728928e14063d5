#include "engine/input/paInputDevice.h"

#include "engine/core/malloc/paMemory.h"

#include <cstring>

paInputDevice::paInputDevice(int32_t channelCount, plat::input::DeviceHandle device)
    : m_channelCount(channelCount), m_device(device)
{
}

paInputDevice::~paInputDevice()
{
    if (m_device != plat::input::kNoDevice)
        plat::input::unacquire(m_device);
}

void paInputDevice::clearValues()
{
    memset(m_values, 0, sizeof m_values);
}

void* paInputDevice::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "an input device");
}

void paInputDevice::operator delete(void* block)
{
    paFree(block);
}
