// Two processes of tv_netduel play one lock-step session, over the Steam
// stand-in's shared hub and over LAN sessions on loopback: both end well,
// agree on every solid package and on the final barrier, see each other
// come and go, still agree under seeded loss (with resends shown), and
// never aim a socket outside 127.0.0.0/8.
#include "tests/support/spawn_self.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both drivers get this as --steps, and expectAgreement then asks that both solid numbers reach at
// least kSteps - 10, so 350.
constexpr int kSteps = 360;
constexpr std::chrono::seconds kDeadline{90};

// A file that is missing or cannot be opened reads as an empty string, which the callers turn into
// a failed check or an exit code of -1.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The final record's field: the text after "name": up to , or } or ].
std::string field(const std::string& record, const std::string& name)
{
    // Plain text search, no JSON parser: the first "name": in the record wins, whatever it is
    // nested in. In {"final":1,"solid":[358,360]} the name solid gives [358,360]; a name that is
    // absent gives "".
    const std::string key = "\"" + name + "\":";
    const size_t at = record.find(key);
    if (at == std::string::npos)
        return "";
    size_t start = at + key.size();
    size_t end = start;
    // The + 1 keeps the closing bracket or quote, so an empty list comes back as [] and a string
    // with its quotes. The search stops at the first closing bracket, so the lists read here must
    // be flat.
    if (record[start] == '[')
        end = record.find(']', start) + 1;
    else if (record[start] == '"')
        end = record.find('"', start + 1) + 1;
    else
        end = record.find_first_of(",}", start);
    return record.substr(start, end - start);
}

// A missing field or file counts as -1, which a check for a value above 0 refuses.
long number(const std::string& text) { return text.empty() ? -1 : strtol(text.c_str(), nullptr, 10); }

// One driver's files and outcome. runChildren sets exitCode when it reaps the process: the exit
// status, or 128 plus the signal. It is still -1 when the driver had to be killed at the deadline.
struct Side {
    std::string name;
    std::string out;
    std::string log;
    std::string netLog;
    int exitCode = -1;
    std::string record; // the final line
};

class TwoProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tv_twoproc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        if (!HasFailure())
            std::system(("rm -rf '" + m_dir + "'").c_str());
        else
            printf("kept %s\n", m_dir.c_str());
    }

    // Runs the host and the joiner; false when they did not both end within
    // the deadline. private: in a network namespace of their own (with only
    // lo, brought up), where the kernel permits it; else the test skips.
    bool runPair(const std::string& transport, const std::string& run, bool lossy, Side* host, Side* join,
                 bool privateNetwork = false)
    {
        // Each run name has its own directory under m_dir, so the hub files and output of one run
        // do not mix with those of another run in the same test.
        const std::string base = m_dir + "/" + run;
        std::system(("mkdir -p '" + base + "/hub'").c_str());
        Side* sides[2] = {host, join};
        for (int i = 0; i < 2; ++i) {
            Side& s = *sides[i];
            s.name = i == 0 ? "host" : "join";
            const std::string home = base + "/" + s.name;
            std::system(("mkdir -p '" + home + "/lock' '" + home + "/runtime' '" + home + "/Documents'").c_str());
            s.out = home + "/out.jsonl";
            s.log = home + "/stderr";
            s.netLog = home + "/net.log";
        }
        int inTime = 0;
        if (!privateNetwork) {
            inTime = runChildren(transport, base, lossy, sides) ? 1 : 0;
        } else {
            // A helper process enters the namespace and runs the pair there;
            // it reports through its exit code and the sides' exit files.
            const pid_t helper = fork();
            // unshare acts on the calling process, so it is done in a fork: the drivers started
            // from there inherit the new network while the test process keeps its own. The child
            // leaves through _exit, so it does not return into gtest.
            if (helper == 0) {
                if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up 2>/dev/null") != 0)
                    _exit(77);
                _exit(runChildren(transport, base, lossy, sides) ? 0 : 3);
            }
            int status = 0;
            // The ten seconds on top let the helper reach its own deadline, kill the drivers and
            // write the exit files before this wait gives up.
            tvtest::waitChild(helper, status, kDeadline + std::chrono::seconds(10));
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == 77) {
                m_skipped = true;
                return false;
            }
            inTime = code == 0 ? 1 : 0;
            // The helper filled its own copy of the sides, which ended with it; the .exit files
            // carry the codes across.
            for (Side* s : sides)
                s->exitCode = int(number(readFile(s->out + ".exit")));
        }
        // The last final record counts. A driver that ended without one leaves an empty record,
        // and then field answers "" for every name.
        for (Side* s : sides) {
            const std::string out = readFile(s->out);
            const size_t last = out.rfind("{\"final\"");
            s->record = last == std::string::npos ? "" : out.substr(last);
        }
        if (!inTime)
            ADD_FAILURE() << transport << " " << run << ": the pair did not end within " << kDeadline.count() << " s";
        return inTime != 0;
    }

    // Starts both drivers and reaps them within the deadline, killing by
    // pid whatever is left; each exit code also goes to <out>.exit. No
    // gtest calls: the namespace helper runs this in a forked process.
    static bool runChildren(const std::string& transport, const std::string& base, bool lossy, Side* const* sides)
    {
        pid_t pids[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            Side& s = *sides[i];
            const std::string home = base + "/" + s.name;
            // execve gets exactly this list, so nothing else from the tester's environment reaches
            // the drivers; the time scale and the sanitizer options are passed on by name below.
            std::vector<std::string> env = {
                "HOME=" + home,
                "XDG_RUNTIME_DIR=" + home + "/runtime",
                "TV_LOCK_DIR=" + home + "/lock",
                "TV_NET=loopback",
                "TV_NET_LOG=" + s.netLog,
                "TV_NET_PORT_OFFSET=" + std::to_string(TV_TWOPROC_PORT_OFFSET),
                "TV_NET_ADDRS=" + std::string(i == 0 ? "127.0.0.2" : "127.0.0.3"),
                "TV_STEAM_DIR=" + base + "/hub",
                "TV_STEAM_USER=" + std::string(i == 0 ? "host" : "guest"),
                "PATH=/usr/bin:/bin",
            };
            if (const char* scale = getenv("TV_TIME_SCALE"))
                env.push_back(std::string("TV_TIME_SCALE=") + scale);
            if (const char* asan = getenv("ASAN_OPTIONS"))
                env.push_back(std::string("ASAN_OPTIONS=") + asan);
            if (lossy) {
                // The seeds are fixed but differ by side: 11 for the host and 12 for the joiner
                // here, 21 and 22 for the hub.
                env.push_back("TV_NET_LOSS=5");
                env.push_back("TV_NET_LOSS_SEED=" + std::to_string(11 + i));
                env.push_back("TV_STEAM_LOSS=5");
                env.push_back("TV_STEAM_LOSS_SEED=" + std::to_string(21 + i));
            }
            std::vector<std::string> args = {TV_NETDUEL_PATH, "--role=" + std::string(i == 0 ? "host" : "join"),
                                             "--transport=" + transport, "--steps=" + std::to_string(kSteps),
                                             "--seed=7", "--out=" + s.out};
            // argv and envp only point into the strings of args and env, so those vectors must not
            // change after this. Everything is built before fork, which leaves the child little to
            // do before execve.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                FILE* err = freopen(s.log.c_str(), "w", stderr);
                (void)err;
                execve(argv[0], argv.data(), envp.data());
                // Reached only when execve failed; the parent then sees exit code 127.
                _exit(127);
            }
            pids[i] = pid;
        }
        // The result is not needed: the loop after it sees from pids who is left. The condition
        // has an effect of its own, as it reaps each driver once and sets its pid to -1, so that a
        // later poll does not wait for the same pid again.
        tvtest::waitUntil(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    int status = 0;
                    if (pids[i] > 0 && waitpid(pids[i], &status, WNOHANG) == pids[i]) {
                        // A driver that died from signal 11 is recorded as 139.
                        sides[i]->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                        pids[i] = -1;
                    }
                }
                return pids[0] <= 0 && pids[1] <= 0;
            },
            kDeadline);
        bool inTime = true;
        for (int i = 0; i < 2; ++i) {
            if (pids[i] > 0) {
                kill(pids[i], SIGKILL);
                // SIGKILL cannot be caught, so this wait may block; it reaps the driver and leaves
                // exitCode at -1.
                waitpid(pids[i], nullptr, 0);
                inTime = false;
            }
            FILE* exitFile = fopen((sides[i]->out + ".exit").c_str(), "w");
            if (exitFile) {
                fprintf(exitFile, "%d\n", sides[i]->exitCode);
                fclose(exitFile);
            }
        }
        return inTime;
    }

    static void printLogs(const Side& host, const Side& join)
    {
        for (const Side* s : {&host, &join})
            printf("--- %s (exit %d)\n%s\n--- %s out\n%s\n", s->name.c_str(), s->exitCode, readFile(s->log).c_str(),
                   s->name.c_str(), readFile(s->out).c_str());
    }

    // The section's conditions; resendField: the counter that shows the
    // reliability layer ran under loss.
    void expectAgreement(const Side& host, const Side& join, bool lossy, const char* resendField, const char* lossField)
    {
        for (const Side* s : {&host, &join}) {
            EXPECT_EQ(s->exitCode, 0) << s->name;
            EXPECT_EQ(field(s->record, "errors"), "[]") << s->name;
            const std::string solid = field(s->record, "solid");
            long a = -1, b = -1;
            ASSERT_EQ(sscanf(solid.c_str(), "[%ld,%ld]", &a, &b), 2) << s->name << ": " << s->record;
            EXPECT_GE(a, kSteps - 10) << s->name;
            EXPECT_GE(b, kSteps - 10) << s->name;
            EXPECT_EQ(field(s->record, "join"), "true") << s->name;
            EXPECT_EQ(field(s->record, "leave"), "true") << s->name;
            // Nothing bound, sent to or connected to off the machine.
            const std::string net = readFile(s->netLog);
            // Without this an empty log would pass the address check below, as the loop would have
            // no lines to look at.
            EXPECT_FALSE(net.empty()) << s->name << ": the loopback guard logged nothing";
            std::istringstream lines(net);
            for (std::string line; std::getline(lines, line);) {
                const size_t space = line.find(' ');
                EXPECT_EQ(line.compare(space + 1, 4, "127."), 0) << s->name << ": " << line;
            }
        }
        // Two missing digests would compare equal as "" and "", so one must be shown to exist
        // first; the check of release against 0 does the same for that field.
        EXPECT_NE(field(host.record, "digest"), "");
        EXPECT_EQ(field(host.record, "digest"), field(join.record, "digest"));
        EXPECT_EQ(field(host.record, "first"), field(join.record, "first"));
        EXPECT_EQ(field(host.record, "last"), field(join.record, "last"));
        EXPECT_GT(number(field(host.record, "release")), 0);
        EXPECT_EQ(field(host.record, "release"), field(join.record, "release"));
        if (lossy) {
            // The two sides are added up, so loss seen by either is enough. Two missing counters
            // give -2 and fail.
            EXPECT_GT(number(field(host.record, lossField)) + number(field(join.record, lossField)), 0)
                << "nothing was lost";
            EXPECT_GT(number(field(host.record, resendField)) + number(field(join.record, resendField)), 0)
                << "nothing was sent again";
        }
        if (HasFailure())
            printLogs(host, join);
    }

    void runTransport(const std::string& transport, const char* resendField, const char* lossField)
    {
        Side host, join;
        if (!runPair(transport, "clean", false, &host, &join)) {
            printLogs(host, join);
            return;
        }
        expectAgreement(host, join, false, resendField, lossField);
        Side lossyHost, lossyJoin;
        if (!runPair(transport, "lossy", true, &lossyHost, &lossyJoin)) {
            printLogs(lossyHost, lossyJoin);
            return;
        }
        expectAgreement(lossyHost, lossyJoin, true, resendField, lossField);
        // The same inputs whatever was lost on the way.
        EXPECT_EQ(field(host.record, "solid"), field(lossyHost.record, "solid"));
    }

    std::string m_dir;
    // Tells the two reasons for a false from runPair apart: no namespace could be had, or the pair
    // was late.
    bool m_skipped = false;
};

// The last two names are counters in the final record, read only for the lossy run.
TEST_F(TwoProcess, SteamLockstep) { runTransport("steam", "hub_repeats", "hub_lost"); }

TEST_F(TwoProcess, LanLockstep) { runTransport("lan", "retransmissions", "net_lost"); }

// Inside a network namespace holding only lo, no other route exists at all.
TEST_F(TwoProcess, BothTransportsInAPrivateNetwork)
{
    for (const char* transport : {"steam", "lan"}) {
        Side host, join;
        const bool ended = runPair(transport, std::string("private-") + transport, false, &host, &join, true);
        if (m_skipped)
            GTEST_SKIP() << "no private network namespace here";
        if (!ended) {
            printLogs(host, join);
            continue;
        }
        expectAgreement(host, join, false, "", "");
    }
}

} // namespace
