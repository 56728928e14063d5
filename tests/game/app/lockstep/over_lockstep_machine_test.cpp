// The over's lock-step machine: two machines joined in one process take the
// same draws in the same order, each machine's own in the order it sent
// them; what a script hands the machine is checked.
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/detail/PANetSessionCall.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "game/app/lockstep/COverDrawRequest.h"
#include "game/app/lockstep/COverLockstepMachine.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "tests/game/app/app_lua_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/port_offset.h"
#include "tests/support/wait.h"
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program's network types: the simulation's list, then the draw.
struct OverTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    OverTypes()
    {
        registerSimSerialisableTypes(registrar);
        COverDrawRequest::registerType(registrar);
        EXPECT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    }
};

std::vector<int32_t> overDrain(COverLockstepMachine& machine)
{
    std::vector<int32_t> out;
    for (paLuaOptional<int32_t> d = machine.takeDraw(); d.present; d = machine.takeDraw())
        out.push_back(d.value);
    return out;
}

TEST(OverLockstepMachine, JoinedMachinesTakeTheSameDrawsInOneOrder)
{
    OverTypes types;
    COverLockstepMachine host(&types.marshaller, COverLockstepMachine::kHost);
    COverLockstepMachine joiner(&types.marshaller, COverLockstepMachine::kJoiner);
    EXPECT_FALSE(host.step()) << "a machine alone steps nothing";
    ASSERT_TRUE(COverLockstepMachine::joinLoopback(host, joiner));

    // Sent at several steps from both sides, some at the same step, the
    // largest draw among them; 40 steps pass the keep-alive time.
    std::vector<int32_t> seen[2];
    for (int32_t step = 1; step <= 40; ++step) {
        if (step == 1 || step == 3) {
            host.send({step * 10});
            host.send({(1 << 24) - 1});
        }
        if (step == 1 || step == 7)
            joiner.send({step * 100});
        ASSERT_TRUE(host.step());
        ASSERT_TRUE(joiner.step());
        for (int32_t m = 0; m < 2; ++m)
            for (int32_t d : overDrain(m == 0 ? host : joiner))
                seen[m].push_back(d);
    }
    EXPECT_EQ(host.errorText(), std::string());
    EXPECT_EQ(joiner.errorText(), std::string());
    EXPECT_EQ(seen[0], seen[1]);
    ASSERT_EQ(seen[0].size(), 6u);
    std::vector<int32_t> own[2];
    for (int32_t d : seen[0])
        own[d % 100 == 0 && d < 1000 ? 1 : 0].push_back(d);
    EXPECT_EQ(own[0], (std::vector<int32_t>{10, (1 << 24) - 1, 30, (1 << 24) - 1}));
    EXPECT_EQ(own[1], (std::vector<int32_t>{100, 700}));
    EXPECT_EQ(host.drawsSent(), 4);
    EXPECT_EQ(joiner.drawsSent(), 2);
}

TEST(OverLockstepMachine, JoinsOnlyAHostAndAJoinerNotJoinedYet)
{
    ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free"; // the LAN host below binds
    OverTypes types;
    COverLockstepMachine a(&types.marshaller, COverLockstepMachine::kHost);
    COverLockstepMachine b(&types.marshaller, COverLockstepMachine::kHost);
    COverLockstepMachine c(&types.marshaller, COverLockstepMachine::kJoiner);
    COverLockstepMachine d(&types.marshaller, COverLockstepMachine::kJoiner);
    EXPECT_FALSE(COverLockstepMachine::joinLoopback(a, b));
    EXPECT_FALSE(COverLockstepMachine::joinLoopback(c, a)) << "the joiner given as the host";
    ASSERT_TRUE(COverLockstepMachine::joinLoopback(a, c));
    EXPECT_FALSE(COverLockstepMachine::joinLoopback(b, c));
    EXPECT_FALSE(COverLockstepMachine::joinLoopback(a, d));
    EXPECT_TRUE(a.isJoined() && c.isJoined() && !b.isJoined() && !d.isJoined());
    EXPECT_FALSE(a.hostLan()) << "joined already";
    EXPECT_FALSE(c.joinLan()) << "joined already";
    ASSERT_TRUE(b.hostLan());
    EXPECT_FALSE(COverLockstepMachine::joinLoopback(b, d)) << "the host is on a LAN already";
    b.leave();
}

// A marshaller without the draw's type (not the program's): the step's
// package cannot be coded, which is the network's error, not a stop.
TEST(OverLockstepMachine, AMarshallerWithoutTheDrawsTypeFailsTheNetwork)
{
    CMarshallingRegistrar registrar;
    registerSimSerialisableTypes(registrar);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    COverLockstepMachine host(&marshaller, COverLockstepMachine::kHost);
    COverLockstepMachine joiner(&marshaller, COverLockstepMachine::kJoiner);
    ASSERT_TRUE(COverLockstepMachine::joinLoopback(host, joiner));
    host.send({1});
    host.step();
    EXPECT_NE(std::string(host.errorText()).find("network: "), std::string::npos) << host.errorText();
    EXPECT_FALSE(host.step()) << "an error stops the steps";
    EXPECT_FALSE(host.takeDraw().present);
}

std::vector<std::string> overEvents(COverLockstepMachine& machine)
{
    std::vector<std::string> out;
    for (paLuaOptional<const char*> e = machine.takeEvent(); e.present; e = machine.takeEvent())
        out.push_back(e.value);
    return out;
}

bool overHasEventStarting(const std::vector<std::string>& all, const std::string& start)
{
    for (const std::string& e : all)
        if (e.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// Two machines of one process over a LAN session on loopback sockets: the
// joiner finds the host, joins, both take each other's draws from the
// session's packets, and the host hears the joiner leave.
TEST(OverLockstepMachine, HostAndJoinerOverALanSession)
{
    ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
    OverTypes types;
    COverLockstepMachine host(&types.marshaller, COverLockstepMachine::kHost);
    COverLockstepMachine joiner(&types.marshaller, COverLockstepMachine::kJoiner);
    EXPECT_FALSE(joiner.hostLan()) << "the joiner does not host";
    EXPECT_FALSE(host.joinLan()) << "the host does not join";
    ASSERT_TRUE(host.hostLan());
    ASSERT_TRUE(joiner.joinLan());
    EXPECT_FALSE(joiner.joinLan()) << "started already";
    std::vector<std::string> told[2];
    const auto frame = [&] {
        host.update(1.0f / 60.0f);
        joiner.update(1.0f / 60.0f);
        for (int32_t m = 0; m < 2; ++m)
            for (const std::string& e : overEvents(m == 0 ? host : joiner))
                told[m].push_back(e);
    };
    ASSERT_TRUE(tvtest::waitUntil([&] {
        frame();
        return host.isJoined() && joiner.isJoined();
    })) << "host: " << testing::PrintToString(told[0]) << " joiner: " << testing::PrintToString(told[1]);
    EXPECT_TRUE(overHasEventStarting(told[0], "hosting a session at 127.0.0."));
    EXPECT_TRUE(overHasEventStarting(told[1], "looking for a session"));
    EXPECT_TRUE(overHasEventStarting(told[1], "found a session at 127.0.0."));
    EXPECT_TRUE(overHasEventStarting(told[1], "joined the session at 127.0.0."));

    host.send({11});
    host.send({12});
    joiner.send({21});
    std::vector<int32_t> took[2];
    ASSERT_TRUE(tvtest::waitUntil([&] {
        frame();
        host.step();
        joiner.step();
        for (int32_t m = 0; m < 2; ++m)
            for (int32_t d : overDrain(m == 0 ? host : joiner))
                took[m].push_back(d);
        return took[0].size() == 3 && took[1].size() == 3;
    })) << "the draws never became solid on both";
    EXPECT_EQ(took[0], took[1]);
    EXPECT_EQ(host.errorText(), std::string());
    EXPECT_EQ(joiner.errorText(), std::string());
    EXPECT_FALSE(host.peerLeft());

    joiner.leave();
    EXPECT_EQ(overEvents(joiner), std::vector<std::string>{"session ended"});
    ASSERT_TRUE(tvtest::waitUntil([&] {
        frame();
        return host.peerLeft();
    })) << "the host never heard the joiner leave";
    EXPECT_TRUE(overHasEventStarting(told[0], "member 1 joined"));
    EXPECT_TRUE(overHasEventStarting(told[0], "member 1 left"));
}

// A joiner admitted by a host that never welcomes it (a bare session, no
// controller) is not joined, and fails once 25 s of updates have passed.
TEST(OverLockstepMachine, AJoinerThatIsNeverWelcomedFailsAfter25Seconds)
{
    ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
    OverTypes types;
    CSessionConnector bareHost;
    COverLockstepMachine joiner(&types.marshaller, COverLockstepMachine::kJoiner);
    const int32_t call = bareHost.hostLanSession(nullptr, 0, CSessionMatchingInfo{});
    ASSERT_TRUE(joiner.joinLan());
    std::vector<std::string> told;
    const auto frame = [&](float seconds) {
        bareHost.update(seconds);
        joiner.update(seconds);
        for (const std::string& e : overEvents(joiner))
            told.push_back(e);
    };
    ASSERT_TRUE(tvtest::waitUntil([&] {
        frame(1.0f / 60.0f);
        const PANetSessionCall* hosted = bareHost.findSession(call);
        PANetSession* session = hosted && hosted->state == PANetSessionCall::kLive ? hosted->session : nullptr;
        if (session && session->getPendingMember())
            session->acceptPendingMember(session->getPendingMember());
        return overHasEventStarting(told, "joined the session at ");
    })) << testing::PrintToString(told);
    for (int32_t second = 1; second <= 24; ++second) {
        frame(1.0f);
        ASSERT_FALSE(joiner.isJoined()) << second << " s";
        ASSERT_EQ(joiner.errorText(), std::string()) << second << " s";
        EXPECT_FALSE(joiner.step()) << "a machine that is not joined steps nothing";
    }
    frame(1.0f);
    EXPECT_FALSE(joiner.isJoined());
    EXPECT_EQ(std::string(joiner.errorText()).rfind("no welcome came from the host: CONNECT_TIMEOUT", 0), 0u)
        << joiner.errorText();
}

// A host whose port another socket holds says which port, where the policy
// put it on this machine, and why in words, not as a socket error number.
TEST(OverLockstepMachine, AHostThatCannotBindSaysThePortAndWhy)
{
    const uint16_t offset = tvtest::claimPortOffset();
    ASSERT_NE(offset, 0) << "no port offset was free";
    // Every local address at the hosts' port (the claim holds 127.0.0.1's).
    plat::net::Socket taken[4];
    for (uint8_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(taken[i].open(plat::net::SocketKind::Datagram));
        ASSERT_TRUE(taken[i].bind(plat::net::Addr4{plat::net::ipv4(127, 0, 0, uint8_t(2 + i)), 1000})) << int(i);
    }
    OverTypes types;
    COverLockstepMachine host(&types.marshaller, COverLockstepMachine::kHost);
    ASSERT_TRUE(host.hostLan());
    ASSERT_TRUE(tvtest::waitUntil([&] {
        host.update(1.0f / 60.0f);
        return host.errorText()[0] != 0;
    })) << "the failed host said nothing";
    EXPECT_EQ(std::string(host.errorText()),
              "cannot host on UDP port 1000 (" + std::to_string(offset + 1000) + " on this machine): the address is in use");
}

class OverLockstepMachineLua : public AppLuaFixture {};

TEST_F(OverLockstepMachineLua, WhatAScriptHandsTheMachineIsChecked)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    OverTypes types;
    luaPushValue<CMarshaller*>(L, &types.marshaller);
    lua_setglobal(L, "marshaller");
    ASSERT_EQ(tvtest::runLua(L, "M = native.COverLockstepMachine host = M(marshaller, 0)"), "");
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"M(nil, 0)", "CMarshaller expected, got nil"},
        {"M(marshaller, 2)", "the machine is 0 (the host) or 1 (the joiner)"},
        {"M(marshaller, -1)", "the machine is 0 (the host) or 1 (the joiner)"},
        {"host:send(-1)", "a draw is a whole number from 0 to 2^24 - 1"},
        {"host:send(16777216)", "a draw is a whole number from 0 to 2^24 - 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string error = tvtest::runLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        host:send(16777215)
        assert(host:step() == false and host:takeDraw() == nil and host:errorText() == "")
        assert(not M.joinLoopback(host, host))
        host = nil collectgarbage()
    )lua"),
              "");
}

} // namespace
