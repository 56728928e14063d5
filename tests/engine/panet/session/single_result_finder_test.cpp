// The finder that holds one result chosen elsewhere: it hands the result
// over once, then answers null (a second caller must not get a record the
// first may have destroyed), and destroys only a result it still owns.
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSingleResultFinder.h"

#include <gtest/gtest.h>

namespace {

// Counts its destructions.
class SingleResultFinderInfo final : public PANetSessionInfo {
public:
    explicit SingleResultFinderInfo(int32_t* destroyed) : m_destroyed(destroyed) {}
    ~SingleResultFinderInfo() override { ++*m_destroyed; }
    uint64_t getSessionId() const override { return 987; }
    const uint8_t* getData() const override { return nullptr; }
    int32_t getDataSize() const override { return 0; }
    UserId getHostId() const override { return UserId(); }

private:
    int32_t* m_destroyed;
};

TEST(SingleResultFinder, HandsItsResultOverOnce)
{
    int32_t destroyed = 0;
    auto* result = new SingleResultFinderInfo(&destroyed);
    {
        PANetSingleResultFinder finder;
        EXPECT_EQ(finder.sessionCount(), 0);
        EXPECT_EQ(finder.getStatus(), PANetSessionFinder::kSearching);
        EXPECT_EQ(finder.getSessionInfo(0), nullptr);
        finder.setResult(result);
        finder.update(1.0f);
        EXPECT_EQ(finder.sessionCount(), 1);
        EXPECT_EQ(finder.getStatus(), PANetSessionFinder::kIdle);
        EXPECT_EQ(finder.searchCycleCount(), 0);
        EXPECT_EQ(finder.getSessionInfo(1), nullptr);
        EXPECT_EQ(finder.getSessionInfo(0), result);
        EXPECT_EQ(finder.getSessionInfo(0), nullptr) << "handed over once";
    }
    EXPECT_EQ(destroyed, 0) << "a handed-over result is the caller's";
    delete result;
    EXPECT_EQ(destroyed, 1);

    {
        PANetSingleResultFinder finder;
        finder.setResult(new SingleResultFinderInfo(&destroyed));
        finder.setResult(new SingleResultFinderInfo(&destroyed));
        EXPECT_EQ(destroyed, 2) << "a replaced result it owned is destroyed";
    }
    EXPECT_EQ(destroyed, 3) << "the finder destroys a result it still owns";
}

} // namespace
