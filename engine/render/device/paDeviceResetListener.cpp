/*
 * Ties each listener's place in one shared list to its lifetime, so that a device reset can reach
 * it before and after the device's resources go.
 */
#include "engine/render/device/paDeviceResetListener.h"

namespace {

paLockedList<paDeviceResetListener>& listeners()
{
    // Built on first use, so a listener made during static initialisation finds it ready.
    static paLockedList<paDeviceResetListener> list;
    return list;
}

} // namespace

paDeviceResetListener::paDeviceResetListener() { listeners().add(this); }

paDeviceResetListener::~paDeviceResetListener() { listeners().remove(this); }

void notifyDeviceLost()
{
    listeners().forEach([](paDeviceResetListener* listener) { listener->onDeviceLost(); });
}

void notifyDeviceReset()
{
    listeners().forEach([](paDeviceResetListener* listener) { listener->onDeviceReset(); });
}

int32_t deviceResetListenerCount() { return listeners().count(); }
