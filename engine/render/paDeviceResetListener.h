#pragma once
// The base of every object that holds device resources: around a device
// reset each listener releases them (onDeviceLost) and makes them again
// (onDeviceReset). The listeners form one process-wide list in the order
// they were made; a listener joins it when made and leaves it when
// destroyed. The list has its own lock, held while the walks call the
// listeners: a listener may destroy itself (or make another) from its own
// callback on the walking thread, never on another thread meanwhile.
#include <cstdint>

class paDeviceResetListener {
public:
    paDeviceResetListener();
    virtual ~paDeviceResetListener();
    paDeviceResetListener(const paDeviceResetListener&) = delete;
    paDeviceResetListener& operator=(const paDeviceResetListener&) = delete;

    virtual void onDeviceLost() {}
    virtual void onDeviceReset() {}

private:
    friend void notifyDeviceLost();
    friend void notifyDeviceReset();
    friend int32_t deviceResetListenerCount();
    static void walk(void (paDeviceResetListener::*operation)());

    paDeviceResetListener* m_next = nullptr;
    // The link that points at this listener: removal takes constant time.
    paDeviceResetListener** m_pointedFrom = nullptr;
};

// Each listener's onDeviceLost (or onDeviceReset), from the oldest.
void notifyDeviceLost();
void notifyDeviceReset();
int32_t deviceResetListenerCount();
