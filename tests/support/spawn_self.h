#pragma once
// Starts this test program again (or another build of it) as a second
// process that runs one test, for tests that compare what two processes
// compute. The child inherits the environment but for the variables that
// steer it (those beginning with `ownPrefix`, GoogleTest's, and those that
// `own` sets), gets `own` added, skips the leak check at exit (the same code meets it in this
// process), and writes its output to `log`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace tvtest {

// The child's id, or -1 when it did not start. `peerVariable` names an
// environment variable that may give another program to run instead.
inline pid_t spawnSelf(const std::string& test, const char* ownPrefix, std::vector<std::string> own,
                       const std::string& log, const char* peerVariable = nullptr)
{
    char self[4096];
    const char* peer = peerVariable ? std::getenv(peerVariable) : nullptr;
    const ssize_t n = peer ? snprintf(self, sizeof self, "%s", peer) : readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof self))
        return -1;
    self[n] = 0;
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    const std::string prefix(ownPrefix);
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string v(*e);
        if (v.rfind(prefix, 0) == 0 || v.rfind("GTEST_", 0) == 0)
            continue;
        bool overridden = false;
        for (const std::string& o : own)
            overridden = overridden || (o.find('=') != std::string::npos && v.rfind(o.substr(0, o.find('=') + 1), 0) == 0);
        if (overridden)
            continue;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = v + ":detect_leaks=0";
            continue;
        }
        env.push_back(*e);
    }
    for (std::string& v : own)
        env.push_back(v.data());
    env.push_back(asan.data());
    env.push_back(nullptr);
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, self, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : -1;
}

// Longer than any second process takes under the sanitizers on a loaded
// two-core machine.
constexpr std::chrono::minutes kChildDeadline{8};

// Waits for a child that spawnSelf started; one still running after
// `timeout` is killed and reaped, so a hung second process fails its test
// instead of hanging the run. Answers whether it ended by itself; `status` is
// waitpid's.
inline bool waitChild(pid_t child, int& status, std::chrono::milliseconds timeout = kChildDeadline)
{
    if (waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, timeout))
        return true;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

} // namespace tvtest
