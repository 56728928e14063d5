#pragma once
// A finder that searches for nothing: it holds one search result chosen
// elsewhere (an invitation names the session to join), so that the result
// reaches a join through the same finder interface as a search's. Its
// status is idle while it holds a result and searching while it waits for
// one.
#include "engine/panet/session/PANetSessionFinder.h"

class PANetSingleResultFinder final : public PANetSessionFinder {
public:
    PANetSingleResultFinder() = default;
    // Destroys a result not handed over.
    ~PANetSingleResultFinder() override;

    // Takes ownership of result (a result held before and not handed over is
    // destroyed).
    void setResult(PANetSessionInfo* result);

    void update(float) override {}
    int32_t sessionCount() override { return m_result ? 1 : 0; }
    // Index 0 hands the result over (the caller owns it from then on); once
    // handed over, and for any other index, null: a second caller must not
    // get a record the first may have destroyed.
    PANetSessionInfo* getSessionInfo(int32_t index) override;
    int32_t getStatus() override { return m_result ? kIdle : kSearching; }
    CPANetErrorInfo getError() override { return {}; }
    int32_t searchCycleCount() override { return 0; }

private:
    PANetSessionInfo* m_result = nullptr; // lifetime: owned until handed over
    bool m_handedOver = false;
};
