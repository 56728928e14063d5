// Session handles find their call again at each use: "constructing" while
// the task runs, "ready" while the session is live, "invalid" for every
// other state, a call that left, a connector that went, or after dispose.
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(SessionHandle, StateFollowsTheCall)
{
    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    auto connector = std::make_unique<CSessionConnector>(&lan);
    lan.joinUpdates = 2;
    CPANetSessionHandle handle(connector.get(), connector->joinLanSession(nullptr, 0, nullptr));
    const auto expect = [&](const char* text, bool hasSession) {
        EXPECT_STREQ(handle.getSessionState(), text);
        EXPECT_EQ(handle.getSession() != nullptr, hasSession) << text;
    };
    expect("constructing", false);
    connector->update(0.016f);
    expect("constructing", false);
    connector->update(0.016f);
    expect("ready", true);
    connector->disposeSession(handle.getId().id);
    connector->update(0.016f);
    expect("invalid", false); // closing
    connector->update(0.016f);
    expect("invalid", false); // gone

    // A failed call, and a handle whose connector went.
    lan.hostFailure = CPANetErrorInfo::FromErrorCode(1);
    CPANetSessionHandle failed(connector.get(), connector->hostLanSession(nullptr, 0, CSessionMatchingInfo()));
    connector->update(0.016f);
    EXPECT_STREQ(failed.getSessionState(), "invalid");
    connector.reset();
    EXPECT_STREQ(failed.getSessionState(), "invalid");
    EXPECT_EQ(failed.connector(), nullptr);
}

TEST(SessionHandle, DisposeClosesTheCallAndForgetsTheConnector)
{
    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    CSessionConnector connector(&lan);
    CPANetSessionHandle handle(&connector, connector.hostLanSession(nullptr, 0, CSessionMatchingInfo()));
    connector.update(0.016f);
    ASSERT_STREQ(handle.getSessionState(), "ready");
    handle.dispose();
    EXPECT_STREQ(handle.getSessionState(), "invalid");
    EXPECT_EQ(handle.getSession(), nullptr);
    EXPECT_TRUE(connector.findSession(handle.getId().id)->closeRequested);
    handle.dispose(); // a second dispose finds no connector
    connector.update(0.016f);
    connector.update(0.016f);
    EXPECT_EQ(connector.callCount(), 0);
}

} // namespace
