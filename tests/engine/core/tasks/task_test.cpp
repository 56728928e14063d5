// Tasks and their error values: the code table's texts and flags, the
// Winsock mapping, the text forms, the dummy task's status rules, and what
// scripts see (tasks.lua).
#include "engine/core/tasks/CDummyTask.h"
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct CodeCase {
    uint32_t code;
    const char* text; // null: not in the table
    const char* flag;
};

TEST(NetErrorInfo, CodeTextsAndFlags)
{
    const CodeCase cases[] = {
        {0x00000000u, "SUCCESS", "FLAG_NONE"},
        {0x00000001u, "CANCELLED", "FLAG_NONE"},
        {0x00010001u, "API_CALL_FAILURE", "FLAG_API_FAILURE"},
        {0x00010002u, "API_CALL_INVALID", "FLAG_API_FAILURE"},
        {0x00010003u, "API_CALL_UNKNOWN_FAILURE", "FLAG_API_FAILURE"},
        {0x00010004u, "API_NOT_INITIALISED", "FLAG_API_FAILURE"},
        {0x00020001u, "SIGNED_OUT", "FLAG_NETWORK_FAILURE"},
        {0x00020002u, "NOT_SIGNED_IN", "FLAG_NETWORK_FAILURE"},
        {0x00020003u, "NETWORK_UNAVAILABLE", "FLAG_NETWORK_FAILURE"},
        {0x00020004u, "SERVICE_UNAVAILABLE", "FLAG_NETWORK_FAILURE"},
        {0x00020005u, "NETWORK_CONFIGURATION_ERROR", "FLAG_NETWORK_FAILURE"},
        {0x00020006u, "NO_PRIVILEGE", "FLAG_NETWORK_FAILURE"},
        {0x00020007u, "SESSION_CONTROL_LOST", "FLAG_NETWORK_FAILURE"},
        {0x00020008u, "HOST_LEFT", "FLAG_NETWORK_FAILURE"},
        {0x00020009u, "HTTP_ERROR", "FLAG_NETWORK_FAILURE"},
        {0x0002000Au, "XHTTP_ERROR", "FLAG_NETWORK_FAILURE"},
        {0x0002000Bu, "SSL_ERROR", "FLAG_NETWORK_FAILURE"},
        {0x00040001u, "JOIN_REJECTED_BLOCKED", "FLAG_JOIN_REJECTED"},
        {0x00040002u, "JOIN_REJECTED_NAT_MISMATCH", "FLAG_JOIN_REJECTED"},
        {0x00040003u, "JOIN_REJECTED_NOT_JOINABLE", "FLAG_JOIN_REJECTED"},
        {0x00040004u, "JOIN_REJECTED_SESSION_FULL", "FLAG_JOIN_REJECTED"},
        {0x00040005u, "JOIN_REJECTED_NONEXISTENT_SESSION", "FLAG_JOIN_REJECTED"},
        {0x00080001u, "MESH_FAILURE", "FLAG_CONNECTION_FAILURE"},
        {0x00080002u, "CONNECT_TIMEOUT", "FLAG_CONNECTION_FAILURE"},
        {0x00080003u, "SOCKET_API_ERROR", "FLAG_CONNECTION_FAILURE"},
        {0x00080004u, "INVALID_DATA", "FLAG_CONNECTION_FAILURE"},
        {0x00080005u, "CONNECTION_LOST", "FLAG_CONNECTION_FAILURE"},
        {0x00080006u, "PROTOCOL_VERSION_MISMATCH", "FLAG_CONNECTION_FAILURE"},
        {0x00100001u, "SAVE_DISK_FULL", "FLAG_NONE"}, // the SAVE group has no flag
        {0x00100002u, "SAVE_NO_FILE", "FLAG_NONE"},
        {0x00100003u, "SAVE_DEVICE_UNAVAILABLE", "FLAG_NONE"},
        {0x00100004u, "SAVE_NOT_OWNER", "FLAG_NONE"},
        {0x00100005u, "SAVE_FILE_CORRUPT", "FLAG_NONE"},
        {0x00100006u, "SAVE_UNKNOWN_ERROR", "FLAG_NONE"},
        {0x80000000u, "INTERNAL_ERROR", "FLAG_INTERNAL_ERROR"},
        {0x80000001u, "NO_MEMORY", "FLAG_INTERNAL_ERROR"},
        // Outside the table: no text, but a flag all the same.
        {0x00000002u, nullptr, "FLAG_NONE"},
        {0x00010005u, nullptr, "FLAG_API_FAILURE"},
        {0x00030001u, nullptr, "FLAG_API_FAILURE"}, // API tested before NETWORK
        {0x80080001u, nullptr, "FLAG_CONNECTION_FAILURE"}, // CONNECTION before INTERNAL
    };
    for (const CodeCase& c : cases) {
        const char* text = netErrorCodeTextOrNull(c.code);
        if (c.text) {
            ASSERT_NE(text, nullptr) << std::hex << c.code;
            EXPECT_STREQ(text, c.text);
            EXPECT_STREQ(netErrorCodeText(c.code), c.text);
        } else {
            EXPECT_EQ(text, nullptr) << std::hex << c.code;
        }
        EXPECT_STREQ(netErrorFlagText(c.code), c.flag) << std::hex << c.code;
    }
}

TEST(NetErrorInfo, UnknownCodeTextIsFatal)
{
    EXPECT_EXIT(netErrorCodeText(0x12345u), ::testing::ExitedWithCode(1), "not a network error code");
}

TEST(NetErrorInfo, WinsockErrorsMapToCodes)
{
    const struct {
        int32_t winsock;
        uint32_t code;
    } cases[] = {
        {10048, NET_NETWORK_CONFIGURATION_ERROR},
        {10035, NET_SOCKET_API_ERROR},
        {10000, NET_SOCKET_API_ERROR},
        {10112, NET_SOCKET_API_ERROR},
        {11001, NET_SOCKET_API_ERROR},
        {11031, NET_SOCKET_API_ERROR},
        {9999, NET_API_CALL_UNKNOWN_FAILURE},
        {10113, NET_API_CALL_UNKNOWN_FAILURE},
        {11000, NET_API_CALL_UNKNOWN_FAILURE},
        {11032, NET_API_CALL_UNKNOWN_FAILURE},
        {0, NET_API_CALL_UNKNOWN_FAILURE},
        {-2, NET_API_CALL_UNKNOWN_FAILURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socketErrorToNetError(c.winsock), c.code) << c.winsock;
        const CPANetErrorInfo info = CPANetErrorInfo::FromNativeErrorCode(uint32_t(c.winsock));
        EXPECT_EQ(info.errorCode, c.code);
        EXPECT_EQ(info.nativeErrorCode, uint32_t(c.winsock));
    }
}

TEST(NetErrorInfo, SteamResultsMapToCodes)
{
    const struct {
        int32_t result;
        uint32_t code;
    } cases[] = {
        {3, NET_NETWORK_UNAVAILABLE},
        {16, NET_CONNECT_TIMEOUT},
        {21, NET_NOT_SIGNED_IN},
        {43, NET_NOT_SIGNED_IN},
        {15, NET_API_CALL_UNKNOWN_FAILURE}, // the lobby task maps this one itself
        {1, NET_API_CALL_UNKNOWN_FAILURE},
        {0, NET_API_CALL_UNKNOWN_FAILURE},
        {-1, NET_API_CALL_UNKNOWN_FAILURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(steamResultToNetError(c.result), c.code) << c.result;
        const CPANetErrorInfo info = CPANetErrorInfo::FromSteamResult(c.result);
        EXPECT_EQ(info.errorCode, c.code);
        EXPECT_EQ(info.nativeErrorCode, uint32_t(c.result));
    }
    char display[64];
    CPANetErrorInfo::FromSteamResult(16).writeDisplayText(display, sizeof display);
    EXPECT_STREQ(display, "CONNECT_TIMEOUT 0x00000010");
}

TEST(NetErrorInfo, TextForms)
{
    const struct {
        CPANetErrorInfo info;
        const char* display;
        const char* codeHex;
        const char* nativeHex;
    } cases[] = {
        {{NET_SOCKET_API_ERROR, 10054}, "SOCKET_API_ERROR 0x00002746", "0x00080003", "0x00002746"},
        {{NET_CONNECT_TIMEOUT, 16}, "CONNECT_TIMEOUT 0x00000010", "0x00080002", "0x00000010"},
        {{NET_CANCELLED, 0}, "CANCELLED 0x00000000", "0x00000001", "0x00000000"},
        {{NET_INTERNAL_ERROR, 0xDEADBEEFu}, "INTERNAL_ERROR 0xdeadbeef", "0x80000000", "0xDEADBEEF"},
    };
    for (const auto& c : cases) {
        char display[64];
        char hex[11];
        EXPECT_EQ(c.info.writeDisplayText(display, sizeof display), int32_t(strlen(c.display)));
        EXPECT_STREQ(display, c.display);
        c.info.writeErrorCodeHex(hex);
        EXPECT_STREQ(hex, c.codeHex);
        c.info.writeNativeErrorCodeHex(hex);
        EXPECT_STREQ(hex, c.nativeHex);
    }
    const CPANetErrorInfo none;
    EXPECT_FALSE(none.isError());
    EXPECT_FALSE(none.wasCancelled());
    EXPECT_TRUE(CPANetErrorInfo::FromErrorCode(1).wasCancelled());
    EXPECT_TRUE(CPANetErrorInfo::FromErrorCode(1).isError());
    EXPECT_FALSE((CPANetErrorInfo{5, 1} == CPANetErrorInfo{5, 2}));
}

// What a dummy task made with a status reports, before and after the
// stored error is replaced.
struct StatusCase {
    ETaskStatus status;
    bool complete;
    CPANetErrorInfo initialError;
    CPANetErrorInfo errorAfterSet; // after setLastError({SIGNED_OUT, 9})
};

TEST(Task, DummyStatusRules)
{
    const CPANetErrorInfo failure{NET_API_CALL_FAILURE, 0};
    const CPANetErrorInfo stored{NET_SIGNED_OUT, 9};
    const StatusCase cases[] = {
        {kTaskIdle, false, failure, stored},
        {kTaskBusy, false, failure, stored},
        {kTaskError, true, failure, stored},
        {kTaskSuccess, true, {NET_SUCCESS, 0}, {NET_SUCCESS, 0}}, // whatever was stored
        {kTaskCancelled, true, {NET_CANCELLED, 0}, {NET_CANCELLED, 0}},
    };
    for (const StatusCase& c : cases) {
        CDummyTask task(c.status, 42);
        task.update(1.0f);
        EXPECT_EQ(task.getStatus(), c.status);
        EXPECT_EQ(task.isComplete(), c.complete) << c.status;
        EXPECT_EQ(task.getLastError(), c.initialError) << c.status;
        task.setLastError(stored);
        EXPECT_EQ(task.getLastError(), c.errorAfterSet) << c.status;
        EXPECT_EQ(task.getValue(), 42);
        EXPECT_TRUE(task.cancel());
        EXPECT_EQ(task.getStatus(), kTaskCancelled);
        EXPECT_TRUE(task.isComplete());
        EXPECT_EQ(task.getValue(), 0);
        EXPECT_EQ(task.getLastError(), (CPANetErrorInfo{NET_CANCELLED, 0}));
    }
}

// A task that keeps the base's cancel.
class CBusyTask : public CTask {
public:
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskBusy; }
    CPANetErrorInfo getLastError() override { return {}; }
};

TEST(Task, BaseCancelAnswersFalse)
{
    CBusyTask task;
    EXPECT_FALSE(task.cancel());
    EXPECT_FALSE(task.isComplete());
}

// tasks.lua through the bridge, with one task that native code made
// (global nativeTask) for dispose to delete.
TEST(TaskScripting, Script)
{
    tvtest::LuaState L(luaRegisterLargeInt, luaRegisterCDummyTask);
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    CTask* made = new CDummyTask(kTaskBusy, 3);
    luaPushValue<CTask*>(L, made);
    lua_setglobal(L, "nativeTask");
    luaPushValue(L, CPANetErrorInfo{0x80000000u, 5});
    lua_setglobal(L, "internal");
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../engine/core/tasks/tasks.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(tvtest::runLua(L, text.str(), "@tasks.lua"), "");
}

} // namespace
