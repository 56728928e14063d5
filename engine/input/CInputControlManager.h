#pragma once
// The control manager over the input devices: one controller for each device
// registered when it was initialised, updated each frame while its type is
// enabled and cleared while it is not.
#include "engine/core/containers/paGrowArray.h"
#include "engine/input/CIInputControlManager.h"

#include <cstddef>
#include <cstdint>

class CDeviceController;
class CInputController;
struct paInputChannelMap;

class CInputControlManager : public CIInputControlManager {
public:
    static constexpr float kDefaultThreshold = 0.1f;

    CInputControlManager();
    ~CInputControlManager() override;

    // One controller per registered device, in the device table's order.
    bool init(float threshold) override;
    void update(float seconds) override;
    CInputController* getController(int32_t type, int32_t n) override;

    void setTypeEnabled(int32_t type, bool enabled);
    bool isTypeEnabled(int32_t type) const { return type >= 0 && type < 3 && m_typeEnabled[type]; }
    // Both frames of every controller read 0.
    void clearControllers();
    void updateOrClear(float seconds, bool clear);

    int32_t getControllerCount() const { return m_controllers.getCount(); }
    bool isInitialised() const { return m_initialised; }

    // The index of the name in the map of the controller's type, or -1.
    static int32_t getChannelIndex(const CInputController* controller, const char* name);

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    friend class CInputControlManagerTestPeer; // what only tests read
    void destroyControllers();

    paGrowArray<CDeviceController*> m_controllers{8, 8};
    bool m_typeEnabled[3] = {true, true, true};
    bool m_initialised = false;
    int32_t m_updateCount = 0;
    int32_t m_resetCount = 0;
};

PA_LUA_CLASS(CInputControlManager, g_CInputControlManagerClassInfo);
extern int32_t g_CInputControlManagerRegistration;
void luaRegisterCInputControlManager(paLuaTableScope& scope);
