#pragma once
// A texture pack being read through the blob source, shared by reference
// count. A pack whose blob is missing or whose read failed has failed for
// good: its holders stop waiting for it.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/text/paString.h"
#include "engine/render/base/paRefCounted.h"

class CTexturePack : public paRefCounted {
public:
    enum class State { Loading, Loaded, Failed };

    // Starts reading the blob `name` of source (null: no source, failed).
    CTexturePack(CBlobManager* source, const char* name);
    // Waits for a read still in flight, which writes into the pack's buffer.
    ~CTexturePack() override;

    // Polls the read while it is in flight.
    State getState();
    bool isLoaded() { return getState() == State::Loaded; }
    bool hasFailed() { return getState() == State::Failed; }
    const paString& getName() const { return m_name; }

private:
    void finish(int32_t status);

    paString m_name;
    paBlobRequest m_request{};
    uint8_t* m_buffer = nullptr;
    State m_state = State::Failed;
};
