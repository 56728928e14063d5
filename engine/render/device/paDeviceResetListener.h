#pragma once
// The base of every object that holds device resources: around a device
// reset each listener releases them (onDeviceLost) and makes them again
// (onDeviceReset). The listeners form one process-wide list in the order
// they were made; a listener joins it when made and leaves it when
// destroyed. The list has its own lock, held while the walks call the
// listeners: a listener may destroy itself (or make another) from its own
// callback on the walking thread, never on another thread meanwhile.
#include "engine/render/base/paLockedList.h"

#include <cstdint>

class paDeviceResetListener : public paLockedList<paDeviceResetListener>::Link {
public:
    paDeviceResetListener();
    virtual ~paDeviceResetListener();

    virtual void onDeviceLost() {}
    virtual void onDeviceReset() {}
};

// Each listener's onDeviceLost (or onDeviceReset), from the oldest.
void notifyDeviceLost();
void notifyDeviceReset();
int32_t deviceResetListenerCount();
