#pragma once
// The Steam platform object over the Steam client stand-in: the network is
// there while the user is signed in. Steam counts as missing when it was not
// running at initialise.
#include "engine/panet/socket/PANetPlatform.h"

class PANetSteamPlatform : public PANetPlatform {
public:
    // Marks Steam missing and fails when the client is not running;
    // otherwise whether the user is signed in.
    bool initialise(void* argument) override;
    void shutdown() override;
    int getPlatformType() override { return kTypeSteam; }
    bool isNetworkAvailable() override;
    bool isCableConnected() override;

    bool isSteamMissing() const { return m_steamMissing; }

private:
    bool m_steamMissing = false;
};
