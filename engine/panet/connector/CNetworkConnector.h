#pragma once
// The network connector: the platform network object and the state computed
// from it (offline while forced offline, else online when the platform
// reports the network available). There is no online service connector on
// this platform.
#include "engine/panet/connector/CINetworkConnector.h"

class CNetworkConnector final : public CINetworkConnector {
public:
    CNetworkConnector() = default;
    CNetworkConnector(const CNetworkConnector&) = delete;
    CNetworkConnector& operator=(const CNetworkConnector&) = delete;
    // Ends the script's userdata of the connector and of its platform object.
    ~CNetworkConnector() override;

    // A second init replaces the platform object.
    void init(void* context, void* ignored, bool useSteam) override;
    void update(float) override {}
    void deinit() override;
    int32_t getCurrentState() override;
    PANetPlatform* getNetwork() override { return m_network; }
    void* getServiceConnector() override { return nullptr; }

    // The network service's disconnection simulation.
    void setForcedOffline(bool forced) { m_forcedOffline = forced; }
    bool isForcedOffline() const { return m_forcedOffline; }
    // The state the last init or getCurrentState computed.
    int32_t lastState() const { return m_state; }

private:
    PANetPlatform* m_network = nullptr; // lifetime: owned; deinit ends its userdata before deleting it
    int32_t m_state = kOffline;
    bool m_forcedOffline = false;
};

PA_LUA_CLASS(CNetworkConnector, g_CNetworkConnectorClassInfo);
extern int32_t g_CNetworkConnectorRegistration;
// "CNetworkConnector" (a CINetworkConnector): CNetworkConnector().
void luaRegisterCNetworkConnector(paLuaTableScope& scope);
