// The headless over (the scripts' game.over, the test configuration
// "headless_over") in-process over the packed game data: one over played
// twice in one process gives the same game-state digest after every
// delivery, its records agree and it is legal; another seed gives another
// over, and four workers the digests of one; a hostile option the scenario
// hands a native call ends the run with the Lua error and its line on
// stderr and exit code 1. The fielders who take the ball are the ones the
// side's fielder selection record names as its primary fielder, whose
// controller the behaviour stage chose to be the chase; a catch is the
// fielder's reflex records' answer. Every delivery ends with the umpires'
// dead-ball call, which their flowchart job and behaviour table make.
//
// Each play is costly (seconds under the sanitizers), so the tests share
// them: the program plays each over it needs once (seed 21 on one worker
// and on four, seed 2 twice in one run) and keeps its result for
// every test that checks it.
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/options/paTestConfigurations.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using apptest::AppInitFixture;
using apptest::OptionList;

// A seed whose over holds a run out.
const char* const kRunOutSeed = "67";

// The result file: its "name=value" lines, and the digests of each play
// in order.
struct OverResult {
    std::map<std::string, std::string> values;
    std::vector<std::vector<std::string>> digests;
    std::vector<std::string> problems;
    // "fielded.<ball>" lines: "<fielder> primary=<id> controller=<name> by=<who chose> returned=<0 or 1>
    // throw=<keeper, bowler or none> gather=<unit or none> reflex=<plane:taken, plane:missed or none>
    // reach=<from the ball>/<his reach> goal=<x,z he first ran for or none>" (also in values by name).
    std::vector<std::string> fielded;
    // "umpire.<ball>" lines: "<how> caller=<umpire>", then per umpire
    // "<name>:<end>:<controller before the call>><after>:<conditions after, joined by +>:<metres from the ball>".
    std::vector<std::string> umpired;
    // "running.<ball>" lines: "<how the ball died> <runs completed>", then each call of the batters
    // "<start, turn or wait>:<time to the striker's crease>,<to the non-striker's>:<the ball's return to the
    // striker's stumps>,<to the non-striker's>:<time to the committed collect>:<1 run, 0 not>".
    std::vector<std::string> running;
    // With the innings' "scorecard": "overdigest.<n>" in order, and the
    // "card.<...>=<...>" lines whole.
    std::vector<std::string> overDigests;
    std::vector<std::string> card;
    std::string stderrText;

    std::string operator[](const std::string& name) const
    {
        const auto it = values.find(name);
        return it == values.end() ? "" : it->second;
    }
};

class HeadlessOver : public AppInitFixture {
protected:
    // Plays the configuration with the given options added; the run ends
    // by itself.
    OverResult play(OptionList given, const char* configuration = "headless_over")
    {
        OverResult out;
        const std::string file = folder.path() + "/over_result.txt";
        given.push_back({"overresult", file.c_str()});
        applyTestConfiguration(configuration, *options);
        testing::internal::CaptureStderr();
        const bool initialised = initApp(given);
        bool ended = false;
        if (initialised)
            ended = tvtest::waitUntil([&] { return !app->tick(&keys); }, std::chrono::seconds(120));
        out.stderrText = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(initialised);
        EXPECT_TRUE(ended) << "the over never ended the program";
        EXPECT_EQ(app->shutdown(), 0);
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
            if (name.rfind("digest.", 0) == 0) {
                const size_t play = std::stoul(name.substr(7));
                if (out.digests.size() < play)
                    out.digests.resize(play);
                out.digests[play - 1].push_back(value);
            } else if (name == "problem") {
                out.problems.push_back(value);
            } else if (name.rfind("fielded.", 0) == 0) {
                out.fielded.push_back(value);
                out.values[name] = value;
            } else if (name.rfind("umpire.", 0) == 0) {
                out.umpired.push_back(value);
            } else if (name.rfind("running.", 0) == 0) {
                out.running.push_back(value);
            } else if (name.rfind("overdigest.", 0) == 0) {
                out.overDigests.push_back(value);
            } else if (name.rfind("card.", 0) == 0) {
                out.card.push_back(name + "=" + value);
            } else {
                out.values[name] = value;
            }
        }
        return out;
    }

    // The over of `seed` played `plays` times in one run on `workerCount`
    // workers: played the first time a test asks for it (on a fresh
    // application when this test has played already), then kept.
    // flag: a test configuration's flag option, or empty.
    const OverResult& over(const std::string& seed, int workerCount = 1, int plays = 1, const std::string& overstep = "",
                           const std::string& balls = "", const std::string& overs = "", const std::string& flag = "")
    {
        static std::map<std::tuple<std::string, int, int, std::string, std::string, std::string, std::string>,
                        OverResult>
            kept;
        const auto key = std::make_tuple(seed, workerCount, plays, overstep, balls, overs, flag);
        if (const auto it = kept.find(key); it != kept.end())
            return it->second;
        if (app) {
            app->shutdown();
            app.reset();
            options = std::make_unique<paCommandLine>();
        }
        workers = {workerCount, workerCount};
        const std::string count = std::to_string(plays);
        OptionList given = {{"overseed", seed.c_str()}, {"overplays", count.c_str()}};
        if (!overstep.empty())
            given.push_back({"overstep", std::get<3>(key).c_str()});
        if (!balls.empty())
            given.push_back({"overballs", std::get<4>(key).c_str()});
        if (!flag.empty())
            given.push_back({std::get<6>(key).c_str(), ""});
        if (!overs.empty()) {
            given.push_back({"overs", std::get<5>(key).c_str()});
            return kept.emplace(key, play(given, "headless_innings")).first->second;
        }
        return kept.emplace(key, play(given)).first->second;
    }
    // The over most tests check, on one worker: seed 21, which holds a
    // catch the reflex records took and balls gathered and thrown in.
    const OverResult& mainOver() { return over("21"); }
    // Seed 2 played twice in one run on one worker (the first play's
    // results are the over's).
    const OverResult& seedTwoTwice() { return over("2", 1, 2); }
    // An over whose batters complete a run and refuse to run a hit ball:
    // seed 2, whose first play the two-play run already holds (an over
    // under the sanitizers is seconds; a one-play run of it would repeat it).
    const OverResult& overWithARun() { return seedTwoTwice(); }
    // One delivery of seed 7 by a bowler whose front foot lands half a
    // metre further on than his run-up put it.
    const OverResult& overstepping() { return over("7", 1, 1, "0.5", "1"); }
    // One delivery of seed 7 bowled full at middle stump to a striker who
    // plays forward and misses, his front pad in its line.
    const OverResult& atThePad() { return over("7", 1, 1, "", "1", "", "overpad"); }
    // One delivery of seed 7 by the off-spinner, the keeper standing up,
    // wide of off stump to a striker who comes down the pitch and misses.
    const OverResult& downThePitch() { return over("7", 1, 1, "", "1", "", "overcharge"); }
    // One delivery of seed 7 by the fast bowler outside off stump that the
    // striker leaves and the keeper, standing back, misses.
    const OverResult& pastTheKeeper() { return over("7", 1, 1, "", "1", "", "overbye"); }
    // One delivery of seed 7 by the fast bowler full on the legs, pitched
    // outside leg stump, that strikes the striker's front pad as he plays
    // forward and misses, and that the keeper misses.
    const OverResult& offThePad() { return over("7", 1, 1, "", "1", "", "overlegbye"); }
    // An over whose batters are run out: the bodies short of the crease as the bails come off.
    const OverResult& runOut() { return over(kRunOutSeed); }
    // The innings' first two overs, cut to ten deliveries (the first over
    // bowls eight): the umpires change ends between them.
    const OverResult& twoOvers() { return over("5", 1, 1, "", "10", "2"); }

    tvtest::TempDir folder{"tv_over"};
    paKeyEventBuffer keys;
};

TEST_F(HeadlessOver, PlaysALegalOverWhoseRecordsAgreeAndTwoPlaysGiveTheSameDigests)
{
    const OverResult& r = seedTwoTwice();
    EXPECT_EQ(r["legal"], "6");
    EXPECT_EQ(r["problems"], "0");
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    const int deliveries = std::stoi(r["deliveries"].empty() ? "0" : r["deliveries"]);
    EXPECT_GE(deliveries, 6);
    ASSERT_EQ(r.digests.size(), 2u);
    EXPECT_EQ(int(r.digests[0].size()), deliveries) << "a digest after every delivery";
    EXPECT_EQ(r.digests[0], r.digests[1]) << "the same seed twice in one process";
    EXPECT_EQ(r["same"], "1");
    // The person watching sees each delivery and the over's end.
    EXPECT_NE(r.stderrText.find("over: 0.1 "), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("over: end of over 1: "), std::string::npos) << r.stderrText;
}

// Every fielder who took the ball is the primary fielder of the selection
// record as he took it, running the "Chase" controller the behaviour stage
// chose for him, or "Gather" once his interception knowledge offers him a
// gather (the scenario's own choice is kept for a ball the decisions send
// nobody for, and for a ball in the air the fielder nearest where it comes
// down goes under it), and at least one of them fields the ball and
// throws it in, to the end the return-throw choice rated best, as the
// watcher's line says; the ones taken on the ground are gathered with a
// unit of the gather library that the gather records chose. A chance is
// taken or dropped as the fielder's reflex records answer (the authored
// library's catch plane), and the seeded over holds one catch they took.
TEST_F(HeadlessOver, TheFieldersWhoTakeTheBallAreTheOnesTheSelectionChose)
{
    const OverResult& r = mainOver();
    EXPECT_EQ(r["legal"], "6");
    int returned = 0, gathered = 0, reflexCatches = 0;
    std::map<std::string, int> ends;
    for (const std::string& line : r.fielded) {
        std::istringstream in(line);
        std::string fielder, primary, controller, by, back, end, gather, reflex;
        in >> fielder >> primary >> controller >> by >> back >> end >> gather >> reflex;
        // A chance the reflex records decided: taken is a catch, missed a
        // drop the fielder then takes on the ground and throws in.
        if (reflex == "reflex=HandsCatch:taken") {
            EXPECT_EQ(back, "returned=0") << "a reflex catch is not thrown in: " << line;
            ++reflexCatches;
        } else if (reflex == "reflex=HandsCatch:missed") {
            EXPECT_EQ(back, "returned=1") << "a missed reflex is dropped and fielded: " << line;
        } else {
            EXPECT_EQ(reflex, "reflex=none") << "a plane of no library: " << line;
        }
        const bool chosen = by == "by=selection" && primary == "primary=" + fielder &&
                            (controller == "controller=Chase" || controller == "controller=Gather");
        EXPECT_TRUE(chosen || by == "by=catch") << line;
        if (controller == "controller=Gather")
            EXPECT_NE(gather, "gather=none") << "the gather controller without a gather: " << line;
        returned += chosen && back == "returned=1" ? 1 : 0;
        if (back == "returned=1") {
            EXPECT_TRUE(end == "throw=keeper" || end == "throw=bowler") << line;
            ++ends[end.substr(6)];
            gathered += gather == "gather=PickUp" || gather == "gather=Stop" ? 1 : 0;
        } else {
            EXPECT_EQ(end, "throw=none") << line;
            EXPECT_EQ(gather, "gather=none") << "a caught ball is not gathered: " << line;
        }
    }
    for (const auto& [end, count] : ends) {
        int said = 0;
        for (size_t at = 0; (at = r.stderrText.find("at the " + end + "'s end (", at)) != std::string::npos; ++at)
            ++said;
        EXPECT_EQ(said, count) << "the lines name the end the throw went to:\n" << r.stderrText;
    }
    EXPECT_GE(returned, 1) << "no ball was fielded and returned by the selection's fielder:\n" << r.stderrText;
    EXPECT_GE(gathered, 1) << "no ball was gathered as the gather records chose:\n" << r.stderrText;
    EXPECT_GE(reflexCatches, 1) << "no catch came from the reflex records:\n" << r.stderrText;
    EXPECT_NE(r.stderrText.find(") with a reflex (HandsCatch)"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("goes for it (the fielder selection)"), std::string::npos) << r.stderrText;
}

TEST_F(HeadlessOver, AnotherSeedPlaysAnotherOver)
{
    const OverResult& first = mainOver();
    const OverResult& second = seedTwoTwice();
    ASSERT_FALSE(first.digests.empty());
    ASSERT_FALSE(second.digests.empty());
    EXPECT_EQ(second["legal"], "6");
    EXPECT_EQ(second["problems"], "0");
    EXPECT_NE(first.digests[0], second.digests[0]);
}

// Every delivery ends with one dead-ball call, told in its lines, by the
// umpire at the bowler's end: the umpires' records show his controller
// going from "BowlersEnd" to "DeadBall" as the mask their flowchart job
// computed (his end against the striker's) comes to hold "ballIsDead",
// while the square-leg umpire's stays "SquareLeg"; each knows how far the
// ball is from where he stands.
TEST_F(HeadlessOver, EveryDeliveryEndsWithTheBowlersEndUmpiresDeadBallCall)
{
    const OverResult& r = mainOver();
    EXPECT_EQ(r["problems"], "0");
    const size_t deliveries = std::stoul(r["deliveries"].empty() ? "0" : r["deliveries"]);
    ASSERT_GE(deliveries, 6u);
    ASSERT_EQ(r.umpired.size(), deliveries) << "an umpire line for every delivery";
    std::string bowlersEnd;
    size_t apart = 0;
    for (const std::string& line : r.umpired) {
        std::istringstream in(line);
        std::string how, caller, word;
        in >> how >> caller;
        int umpires = 0;
        std::vector<std::string> distances;
        while (in >> word) {
            ++umpires;
            // name:end:before>after:conditions:distance
            std::vector<std::string> part;
            for (size_t at = 0, next; at <= word.size(); at = next + 1) {
                next = std::min(word.find(':', at), word.size());
                part.push_back(word.substr(at, next - at));
            }
            ASSERT_EQ(part.size(), 5u) << line;
            distances.push_back(part[4]);
            EXPECT_GT(std::stod(part[4]), 0.0) << line;
            const std::string conditions = "+" + part[3] + "+";
            const bool dead = conditions.find("+ballIsDead+") != std::string::npos;
            EXPECT_TRUE(dead) << "the job's mask does not hold the rule: " << line;
            if (part[1] == "-1") {
                bowlersEnd = part[0];
                EXPECT_EQ(caller, "caller=" + part[0]) << line;
                EXPECT_EQ(part[2], "BowlersEnd>DeadBall") << line;
                EXPECT_NE(conditions.find("+isBowlersEndUmpire+"), std::string::npos) << line;
                EXPECT_EQ(conditions.find("+isSquareLegUmpire+"), std::string::npos) << line;
            } else {
                EXPECT_EQ(part[1], "1") << line;
                EXPECT_EQ(part[2], "SquareLeg>SquareLeg") << line;
                EXPECT_NE(conditions.find("+isSquareLegUmpire+"), std::string::npos) << line;
            }
        }
        EXPECT_EQ(umpires, 2) << line;
        if (distances.size() == 2 && distances[0] != distances[1])
            ++apart;
    }
    // Each umpire knows the ball from where he stands: their distances from
    // it differ but where a ball stops as far (to the decimetre) from both.
    EXPECT_GE(apart, deliveries - 1) << "the umpires' knowledge of the ball is one record";
    ASSERT_FALSE(bowlersEnd.empty());
    EXPECT_GE(std::stoi(r["umpirejobs"].empty() ? "0" : r["umpirejobs"]), int(3 * deliveries));
    // Each delivery's lines (from its "over: <over>.<ball> " line to the
    // next) hold the one call, after what ended the ball.
    std::vector<std::string> blocks;
    std::istringstream lines(r.stderrText);
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind("over: ", 0) != 0)
            continue;
        if (text.size() > 6 && std::isdigit(static_cast<unsigned char>(text[6])))
            blocks.emplace_back();
        else if (!blocks.empty())
            blocks.back() += text.substr(6) + "\n";
    }
    ASSERT_EQ(blocks.size(), deliveries) << r.stderrText;
    const std::string call = "dead ball, called by " + bowlersEnd + " (bowler's end)";
    for (const std::string& block : blocks) {
        const size_t at = block.find(call);
        EXPECT_NE(at, std::string::npos) << block;
        EXPECT_EQ(block.find(call, at + 1), std::string::npos) << "called twice:\n" << block;
        EXPECT_EQ(block.find("dead ball, called by"), at) << block;
    }
}

// The batters run as the records they read say: each call (to start a run
// from their creases, or to turn for another at the crease they reach)
// goes when both batters' times to the next run's far creases, from the
// side's running record, beat the ball's smoothed return to each set of
// stumps (with the time to a committed collect) by the margin (a wider
// one to turn), and is refused otherwise; they run only after a call that went, every run they
// complete ends in a turn call, and a run-out comes only while they run.
// The seeded over holds a run and a hit ball the batters refused to run.
TEST_F(HeadlessOver, TheBattersRunWhenTheRunningAndReturnRecordsSaySo)
{
    const OverResult& r = overWithARun();
    EXPECT_EQ(r["problems"], "0");
    const std::string marginText = r["runningmargin"];
    ASSERT_FALSE(marginText.empty());
    const double margin = std::stod(marginText);
    EXPECT_GT(margin, 0.0);
    const std::string turnText = r["turnmargin"];
    ASSERT_FALSE(turnText.empty());
    const double turnMargin = std::stod(turnText);
    EXPECT_GE(turnMargin, margin);
    const size_t deliveries = std::stoul(r["deliveries"].empty() ? "0" : r["deliveries"]);
    ASSERT_EQ(r.running.size(), deliveries) << "a running line for every delivery";
    int ran = 0, refused = 0, turned = 0;
    for (const std::string& line : r.running) {
        std::istringstream in(line);
        std::string how, word;
        int runs = -1;
        in >> how >> runs;
        int completed = 0;
        bool running = false, wentOnce = false;
        while (in >> word) {
            // kind:needS,needN:backS,backN:wait:go
            std::vector<std::string> part;
            for (size_t at = 0, next; at <= word.size(); at = next + 1) {
                next = std::min(word.find_first_of(":,", at), word.size());
                part.push_back(word.substr(at, next - at));
            }
            ASSERT_EQ(part.size(), 7u) << line;
            const std::string& kind = part[0];
            const double need[2] = {std::stod(part[1]), std::stod(part[2])};
            const double back[2] = {std::stod(part[3]), std::stod(part[4])};
            const double wait = std::stod(part[5]);
            const bool go = part[6] == "1";
            // The figures as printed (six digits): a call within their
            // rounding of the margin could go either way.
            double closest = 1e30;
            bool beats = true;
            for (int end = 0; end < 2; ++end) {
                const double spare = back[end] + wait - need[end] - (kind == "turn" ? turnMargin : margin);
                closest = std::min(closest, std::abs(spare));
                beats = beats && spare > 0.0;
            }
            if (closest > 1e-4 * (1.0 + back[0] + back[1]))
                EXPECT_EQ(go, beats) << "a call the records do not make: " << word << " in " << line;
            if (kind == "turn") {
                EXPECT_TRUE(running) << "a turn call without a run: " << line;
                ++completed;
                running = go;
                turned += go ? 1 : 0;
            } else if (kind == "start") {
                EXPECT_FALSE(running) << line;
                EXPECT_TRUE(go) << "a start call that refused: " << line;
                running = true;
            } else {
                EXPECT_EQ(kind, "wait") << line;
                EXPECT_FALSE(running) << "waiting while running: " << line;
                EXPECT_FALSE(go) << line;
                refused += how == "returned" && runs == 0 ? 1 : 0;
            }
            wentOnce = wentOnce || go;
        }
        if (how == "run_out")
            EXPECT_TRUE(running) << "run out with no run on: " << line;
        if (how != "caught")
            EXPECT_EQ(runs, completed) << "the runs are the ones completed: " << line;
        ran += runs > 0 ? 1 : 0;
        (void)wentOnce;
    }
    int said = 0;
    for (size_t at = 0; (at = r.stderrText.find("    they turn for a ", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, turned) << r.stderrText;
    EXPECT_GE(ran, 1) << "no run in the seeded over:\n" << r.stderrText;
    EXPECT_GE(refused, 1) << "no hit ball the batters refused to run:\n" << r.stderrText;
}

// A result line's "name=value" words after its first word, by name.
std::map<std::string, std::string> wordsOf(const std::string& line)
{
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    std::string word;
    in >> word;
    out[""] = word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos)
            out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

// "x,z" as two numbers.
std::pair<double, double> pointOf(const std::string& text)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return {NAN, NAN};
    return {std::stod(text.substr(0, comma)), std::stod(text.substr(comma + 1))};
}

int deliveriesOf(const OverResult& r) { return std::stoi(r["deliveries"].empty() ? "0" : r["deliveries"]); }

// The no-ball is the umpire's judgement of where the bowler's front foot
// landed: called, scored and signalled exactly when no part of it is behind
// the popping crease. His body runs up from his mark and plays his delivery
// stride; the front foot is his skeleton's front foot joint (a right-arm
// bowler's left) in the frame the stride's foot-fall event fires: planted
// beside his line on his left, ahead of his hips, where the run-up aimed
// it, and the same way about his root in every stride of one clip. The ball
// goes at the stride's release event, a tenth of a second of clip later.
TEST_F(HeadlessOver, TheBowlersFrontFootAtDeliveryDecidesTheNoBall)
{
    struct Case {
        const char* name;
        std::function<const OverResult&()> over;
        bool mustOverstep;
    };
    const Case cases[] = {
        {"seed 21", [this]() -> const OverResult& { return mainOver(); }, false},
        {"seed 2", [this]() -> const OverResult& { return overWithARun(); }, false},
        {"an over-stepping bowler", [this]() -> const OverResult& { return overstepping(); }, true},
        {"the off-spinner's stride", [this]() -> const OverResult& { return downThePitch(); }, false},
    };
    const double frame = 1.0 / 60.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverResult& r = c.over();
        EXPECT_EQ(r["problems"], "0");
        const int deliveries = deliveriesOf(r);
        ASSERT_GE(deliveries, 1);
        int noBalls = 0;
        double aheadFirst = NAN;
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            const std::string footLine = r["frontfoot." + n];
            ASSERT_FALSE(footLine.empty()) << "no front-foot line for delivery " << n;
            SCOPED_TRACE(footLine);
            auto foot = wordsOf("frontfoot at=" + footLine);
            const auto [x, z] = pointOf(foot["at"]);
            const auto [rootX, rootZ] = pointOf(foot["root"]);
            const auto [aimX, aimZ] = pointOf(foot["aim"]);
            const auto [markX, markZ] = pointOf(foot["mark"]);
            const double crease = std::stod(foot["crease"]);
            const bool judged = foot["noball"] == "1";
            EXPECT_EQ(judged, z >= crease) << "the foot at " << z << " against the crease at " << crease;
            EXPECT_EQ(foot["joint"], "LeftFoot");
            // Planted: on his left of the line he ran (+x, running toward
            // +z), ahead of his hips.
            EXPECT_NEAR(rootX, markX, 1e-4) << "he runs straight from his mark";
            EXPECT_NEAR(x, rootX + 0.1, 0.05);
            const double ahead = z - rootZ;
            EXPECT_GT(ahead, 0.2);
            EXPECT_LT(ahead, 0.8);
            if (i == 1)
                aheadFirst = ahead;
            EXPECT_NEAR(ahead, aheadFirst, 0.1) << "one stride lands one way about his root";
            // Where the run-up aimed it, within a frame of his run.
            EXPECT_NEAR(aimX, markX, 1e-6);
            EXPECT_NEAR(z, aimZ, 0.15);
            EXPECT_LT(markZ, z - 3.0);
            // The planner's run-up beside his body's, which is what the foot waited for.
            const double planned = std::stod(foot["planned"]), took = std::stod(foot["took"]);
            const double landed = std::stod(foot["landed"]), released = std::stod(foot["released"]);
            EXPECT_GT(planned, 0.5);
            EXPECT_GT(took, 0.5);
            EXPECT_GT(landed, took);
            EXPECT_LT(landed, took + 1.0);
            EXPECT_GE(released, landed + 0.1 - frame);
            EXPECT_LE(released, landed + 0.1 + 2 * frame + 1e-4);
            auto ball = wordsOf(r["ball." + n]);
            const std::string extras = ball["extras"].substr(0, ball["extras"].find(':'));
            EXPECT_EQ(extras == "noball", judged) << r["ball." + n];
            const std::string signals = r["signals." + n];
            EXPECT_EQ(signals.find(":NoBall") != std::string::npos, judged) << signals;
            noBalls += judged ? 1 : 0;
        }
        if (c.mustOverstep) {
            EXPECT_EQ(noBalls, deliveries);
            EXPECT_NE(r.stderrText.find("; no-ball, called by "), std::string::npos) << r.stderrText;
        }
    }
}

std::vector<std::string> partsOf(const std::string& word);

// The over-stepping configuration moves his stride, not his mark: his real
// foot lands the configured half metre further on than in the same
// delivery without it, and that foot, past the crease, is a no-ball called,
// scored and signalled as the umpire's body command.
TEST_F(HeadlessOver, AnOverSteppingBowlersRealFootOversteps)
{
    const OverResult& fair = over("7", 1, 1, "", "1");
    const OverResult& stepped = overstepping();
    auto a = wordsOf("frontfoot at=" + fair["frontfoot.1"]);
    auto b = wordsOf("frontfoot at=" + stepped["frontfoot.1"]);
    ASSERT_FALSE(a["at"].empty());
    ASSERT_FALSE(b["at"].empty());
    EXPECT_EQ(a["mark"], b["mark"]);
    EXPECT_NEAR(pointOf(b["aim"]).second - pointOf(a["aim"]).second, 0.5, 1e-3);
    EXPECT_NEAR(pointOf(b["at"]).second - pointOf(a["at"]).second, 0.5, 0.15) << fair["frontfoot.1"] << "\n"
                                                                               << stepped["frontfoot.1"];
    EXPECT_GE(pointOf(b["at"]).second, std::stod(b["crease"]));
    EXPECT_EQ(b["noball"], "1");
    EXPECT_EQ(wordsOf(stepped["ball.1"])["extras"].substr(0, 6), "noball") << stepped["ball.1"];
    // Signalled by the bowler's-end umpire, as his body command.
    const std::string bodies = stepped["bodysignals.1"];
    EXPECT_NE(bodies.find(":NoBall:ump_signal_no_ball:"), std::string::npos) << bodies;
    bool played = false;
    std::istringstream in(bodies);
    for (std::string word; in >> word;) {
        const auto part = partsOf(word);
        if (part.size() == 5 && part[1] == "NoBall")
            played = part[4] != "none";
    }
    EXPECT_TRUE(played) << "the umpire's body never started the signal: " << bodies;
}

// The signals the score of a "ball.<n>" line calls for: its extras (wide,
// no-ball, byes, leg byes), a dismissal, a boundary.
std::multiset<std::string> signalsWanted(const std::string& line)
{
    auto ball = wordsOf(line);
    std::multiset<std::string> wanted;
    const std::string extras = ball["extras"].substr(0, ball["extras"].find(':'));
    if (extras == "wide")
        wanted.insert("Wide");
    if (extras == "noball")
        wanted.insert("NoBall");
    if (extras == "bye")
        wanted.insert("Bye");
    if (extras == "legbye")
        wanted.insert("LegBye");
    if (ball["out"] != "none")
        wanted.insert("Out");
    if (ball["how"] == "boundary")
        wanted.insert(ball["runs"] == "6" ? "Six" : "Four");
    return wanted;
}

// The umpires signal each boundary, wide, no-ball, bye, leg bye and
// dismissal the score records, once, and nothing else.
TEST_F(HeadlessOver, UmpiresSignalWhatTheScoreRecordsAndNothingElse)
{
    int boundaries = 0, outs = 0;
    for (const OverResult* r : {&mainOver(), &overWithARun(), &overstepping()}) {
        const int deliveries = deliveriesOf(*r);
        ASSERT_GE(deliveries, 1);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            const std::string line = (*r)["ball." + n];
            auto ball = wordsOf(line);
            std::multiset<std::string> wanted = signalsWanted(line), given;
            boundaries += ball["how"] == "boundary" ? 1 : 0;
            outs += ball["out"] != "none" ? 1 : 0;
            std::istringstream in((*r)["signals." + n]);
            for (std::string word; in >> word;) {
                if (word == "none")
                    continue;
                const size_t colon = word.find(':');
                ASSERT_NE(colon, std::string::npos) << word;
                EXPECT_FALSE(word.substr(0, colon).empty()) << "a signal by nobody: " << word;
                given.insert(word.substr(colon + 1));
            }
            EXPECT_EQ(given, wanted) << line << "\nsignals: " << (*r)["signals." + n];
        }
    }
    EXPECT_GE(boundaries + outs, 1) << "the overs signal no boundary and no dismissal";
}

// "x,y,z" (or more) as numbers.
std::vector<double> point3Of(const std::string& text)
{
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(std::stod(part));
    return out;
}

// The takes of an over's result: every delivery a fielder took has its
// take, which names its fielder and was his hands' (not the chase's
// stand-in) unless `standIn` lets it; his hand's joint was within the
// hand's reach of the ball at the clip's take event, and the gap is the
// one between the two points the line gives. Answers how many there were.
int checkTakes(const OverResult& r, bool standIn)
{
    int takes = 0;
    for (int i = 1; i <= deliveriesOf(r); ++i) {
        const std::string n = std::to_string(i);
        const std::string fielded = r["fielded." + n], line = r["take." + n];
        EXPECT_EQ(fielded.empty(), line.empty()) << "ball " << n << ": fielded " << fielded << ", take " << line;
        if (line.empty())
            continue;
        ++takes;
        auto take = wordsOf(line);
        EXPECT_EQ(take[""], wordsOf(fielded)[""]) << line;
        const double gap = std::stod(take["gap"]), reach = std::stod(take["reach"]);
        EXPECT_LT(gap, reach) << line;
        if (take["by"] == "scenario") {
            EXPECT_TRUE(standIn) << "the chase's stand-in took it: " << line;
            continue;
        }
        EXPECT_EQ(take["by"], "hands") << line;
        EXPECT_TRUE(take["joint"] == "LeftHand" || take["joint"] == "RightHand") << line;
        EXPECT_TRUE(take["clip"].rfind("gather_", 0) == 0 || take["clip"].rfind("catch_", 0) == 0) << line;
        // A hand's reach, not a body's: a ball 1.4 m from hanging hands is none.
        EXPECT_LE(reach, 0.5) << line;
        const std::vector<double> hand = point3Of(take["hand"]), ball = point3Of(take["ball"]);
        if (hand.size() != 3 || ball.size() != 3) {
            ADD_FAILURE() << "no hand or ball point: " << line;
            continue;
        }
        EXPECT_NEAR(std::hypot(hand[0] - ball[0], hand[1] - ball[1], hand[2] - ball[2]), gap, 1e-3) << line;
        // The fielded line's reach is the hand's.
        EXPECT_NE(fielded.find("reach=" + take["gap"] + "/" + take["reach"]), std::string::npos) << fielded;
    }
    return takes;
}

// A word's ':'-separated parts.
std::vector<std::string> partsOf(const std::string& word)
{
    std::vector<std::string> part;
    for (size_t at = 0, next; at <= word.size(); at = next + 1) {
        next = std::min(word.find(':', at), word.size());
        part.push_back(word.substr(at, next - at));
    }
    return part;
}

// One fielder's move of a delivery: its "moved.<ball>" word ("<id>:<from x,z>:<to x,z>:<planned>:<took>")
// and its "lastleg.<ball>" word, which lists the same moves in the same order ("<id>:<kind>:<x,z where the
// last command went>:<velocity then>:<x,z where it ended>:<velocity there>:<planned>:<took>:<commands>:<how
// it ended>").
struct Move {
    std::string id, kind, ended;
    std::pair<double, double> from, to;
    double planned = NAN, took = NAN;
    std::pair<double, double> legFrom, legVelocity, legTo;
    double legPlanned = NAN, legTook = NAN;
    int commands = 0;
    std::string word;
};

std::vector<Move> movesOf(const OverResult& r, int ball)
{
    std::vector<Move> out;
    std::istringstream moved(r["moved." + std::to_string(ball)]), legs(r["lastleg." + std::to_string(ball)]);
    for (std::string word, leg; moved >> word;) {
        if (word == "none")
            continue;
        if (!(legs >> leg)) {
            ADD_FAILURE() << "no last leg for the move " << word;
            break;
        }
        const std::vector<std::string> m = partsOf(word), l = partsOf(leg);
        EXPECT_EQ(m.size(), 5u) << word;
        EXPECT_EQ(l.size(), 10u) << leg;
        if (m.size() != 5u || l.size() != 10u)
            continue;
        EXPECT_EQ(m[0], l[0]) << word << " against " << leg;
        Move out1;
        out1.id = m[0];
        out1.from = pointOf(m[1]);
        out1.to = pointOf(m[2]);
        out1.planned = std::stod(m[3]);
        out1.took = std::stod(m[4]);
        out1.kind = l[1];
        out1.legFrom = pointOf(l[2]);
        out1.legVelocity = pointOf(l[3]);
        out1.legTo = pointOf(l[4]);
        out1.legPlanned = std::stod(l[6]);
        out1.legTook = std::stod(l[7]);
        out1.commands = std::stoi(l[8]);
        out1.ended = l[9];
        out1.word = word + " " + leg;
        out.push_back(out1);
    }
    return out;
}

double metresBetween(std::pair<double, double> a, std::pair<double, double> b)
{
    return std::hypot(a.first - b.first, a.second - b.second);
}

// Every fielder who took the ball had his hand's joint within its reach of
// the ball at his gather's or catch's take event; every fielder who moved
// has his move recorded with the time he took and the locomotion planner's
// time for it. His body moves through the movement controller: each move
// ends where his body stopped at its target, began his take, or was sent
// elsewhere; its last leg (a chase whose goal moved on is sent again) is
// part of it and ends where it does, with the planner's time for that leg
// from where his body was and how it moved as the leg's command went.
TEST_F(HeadlessOver, FieldersTakeTheBallWithinReachAndTheirMovesAreRecorded)
{
    const OverResult& r = mainOver();
    std::set<std::string> movers;
    EXPECT_GE(checkTakes(r, false), 1) << "nobody took the ball in the seeded over";
    const int deliveries = deliveriesOf(r);
    for (int i = 1; i <= deliveries; ++i) {
        std::istringstream in(r["moved." + std::to_string(i)]);
        for (std::string word; in >> word;) {
            if (word == "none")
                continue;
            // id:x,z:x,z:planned:took
            std::vector<std::string> part;
            for (size_t at = 0, next; at <= word.size(); at = next + 1) {
                next = std::min(word.find(':', at), word.size());
                part.push_back(word.substr(at, next - at));
            }
            ASSERT_EQ(part.size(), 5u) << word;
            const auto from = pointOf(part[1]), to = pointOf(part[2]);
            const double planned = std::stod(part[3]), took = std::stod(part[4]);
            EXPECT_TRUE(std::isfinite(planned) && planned >= 0.0) << word;
            EXPECT_GT(took, 0.0) << word;
            EXPECT_GT(std::hypot(to.first - from.first, to.second - from.second), 0.0) << "a move to nowhere: " << word;
            movers.insert(part[0]);
        }
    }
    EXPECT_FALSE(movers.empty()) << "nobody moved in the seeded over";
    int ran = 0, chases = 0;
    for (int i = 1; i <= deliveries; ++i) {
        const std::string taker = wordsOf(r["take." + std::to_string(i)])[""];
        for (const Move& m : movesOf(r, i)) {
            EXPECT_TRUE(m.kind == "chase" || m.kind == "walkin" || m.kind == "walkback") << m.word;
            EXPECT_TRUE(m.ended == "arrived" || m.ended == "take" || m.ended == "cut") << m.word;
            EXPECT_GE(m.commands, 1) << m.word;
            // A move's last leg is part of it.
            EXPECT_LE(m.legTook, m.took + 1e-6) << m.word;
            EXPECT_NEAR(metresBetween(m.legTo, m.to), 0.0, 1e-3) << m.word;
            if (m.kind == "chase")
                ++chases;
            // The fielder who took the ball ran his chase to its end or to his take.
            if (m.kind == "chase" && m.id == taker)
                EXPECT_NE(m.ended, "cut") << "ball " << i << ": " << m.word;
            if (m.ended == "cut")
                continue;
            // A leg that ran its course went somewhere, in the time the planner gives some.
            EXPECT_GT(m.legTook, 0.0) << m.word;
            if (metresBetween(m.legFrom, m.legTo) > 0.3)
                EXPECT_TRUE(std::isfinite(m.legPlanned) && m.legPlanned > 0.0) << m.word;
            ++ran;
        }
    }
    EXPECT_GE(chases, 3) << "too few chases in the seeded over";
    EXPECT_GE(ran, 10) << "too few moves ran their course";
    // Each throw left the hand of the fielder who took the ball, from its
    // joint as his throw clip released it, above his shoulders, within a
    // frame of when the over lets a throw of its length go.
    int throws = 0;
    for (int i = 1; i <= deliveries; ++i) {
        const std::string line = r["throw." + std::to_string(i)];
        if (line.empty() || line == "none")
            continue;
        ++throws;
        auto w = wordsOf(line);
        EXPECT_EQ(w[""], wordsOf(r["fielded." + std::to_string(i)])[""]) << line;
        EXPECT_EQ(w["joint"], "RightHand") << line;
        const std::vector<double> hand = point3Of(w["hand"]);
        ASSERT_EQ(hand.size(), 3u) << line;
        EXPECT_GT(hand[1], 1.5) << line;
        EXPECT_NEAR(std::stod(w["released"]), std::stod(w["planned"]), 1.0 / 60.0 + 1e-4) << line;
    }
    EXPECT_GE(throws, 1) << "nobody threw in the seeded over";
}

// As the bowler runs in, every fielder but the keeper and the bowler walks
// a few steps in towards the striker through the movement controller; after
// the dead ball he walks back to his place. When the next run-up starts
// each stands at his place, or is on his way back to it: nearer it than
// where his walk back began.
TEST_F(HeadlessOver, FieldersWalkInWithTheBowlerAndBackToTheirPlaces)
{
    const OverResult& r = mainOver();
    const std::pair<double, double> striker{0.0, 8.84};
    const int deliveries = deliveriesOf(r);
    ASSERT_GE(deliveries, 6);
    int back = 0, onTheWay = 0, walks = 0;
    std::vector<Move> before;
    for (int i = 1; i <= deliveries; ++i) {
        const std::string ball = std::to_string(i);
        std::istringstream at(r["fieldat." + ball]);
        int fielders = 0, atPlace = 0;
        std::set<std::string> placed;
        for (std::string word; at >> word; ++fielders) {
            const std::vector<std::string> part = partsOf(word);
            ASSERT_EQ(part.size(), 3u) << word;
            const auto body = pointOf(part[1]), place = pointOf(part[2]);
            const double away = metresBetween(body, place);
            if (away <= 0.3) {
                ++back;
                ++atPlace;
                placed.insert(part[0]);
                continue;
            }
            // Not at his place: he walks back to it from the last ball.
            const Move* walk = nullptr;
            for (const Move& m : before)
                if (m.id == part[0] && m.kind == "walkback")
                    walk = &m;
            ASSERT_NE(walk, nullptr) << "ball " << ball << ": " << word << " is away from his place";
            EXPECT_LT(away, metresBetween(walk->from, place)) << word << ", " << walk->word;
            ++onTheWay;
        }
        EXPECT_EQ(fielders, 10) << r["fieldat." + ball];
        const std::vector<Move> moves = movesOf(r, i);
        int walkedIn = 0;
        for (const Move& m : moves) {
            if (m.kind != "walkin")
                continue;
            ++walkedIn;
            // From his place (one walking back to it walks on).
            EXPECT_TRUE(placed.count(m.id)) << m.word;
            EXPECT_LT(metresBetween(m.to, striker), metresBetween(m.from, striker)) << m.word;
            // A few steps at a walk.
            EXPECT_LE(metresBetween(m.to, m.from), 2.6) << m.word;
            EXPECT_LE(metresBetween(m.to, m.from) / m.took, 1.6) << m.word;
        }
        // Everybody at his place walks in but the keeper.
        EXPECT_TRUE(walkedIn == atPlace - 1 || walkedIn == atPlace) << r["fieldat." + ball] << "\n"
                                                                     << r["lastleg." + ball];
        walks += walkedIn;
        before = moves;
    }
    EXPECT_GE(walks, 9 * deliveries / 2) << "the fielders walked in with too few deliveries";
    EXPECT_GT(onTheWay, 0) << "no run-up began with a fielder on his way back";
}

// Every over of a sweep of seeds ends, legal and with records that agree,
// and every ball a fielder took was in his hands' reach (the chase's
// stand-in may take one a hand never met, and each such take says so).
TEST_F(HeadlessOver, EveryOverOfASweepOfSeedsEndsWithTheBallInAHand)
{
    int takes = 0;
    for (int seed = 31; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const OverResult& r = over(std::to_string(seed));
        EXPECT_EQ(r["legal"], "6");
        EXPECT_EQ(r["problems"], "0");
        EXPECT_EQ(r.stderrText.find("Lua error"), std::string::npos) << r.stderrText;
        takes += checkTakes(r, true);
    }
    EXPECT_GE(takes, 10) << "the sweep's fielders took too few balls to say anything";
}

// For a second after the stroke the bowler, still in his follow-through,
// gets his hands only to a ball in the air that comes at his body: seed
// 53's second ball, a drive back to him that he fields, and seed 65's
// second, one towards him that mid-on fields, are no chance. (No seed swept
// gives him a return catch to show the other side.)
TEST_F(HeadlessOver, TheBowlerInHisFollowThroughHasAChanceOnlyOffABallAtHim)
{
    struct Case {
        const char* seed;
        const char* balls;
        const char* stroke;
        bool caught;
    };
    const Case cases[] = {
        {"53", "2", "drive", false}, {"65", "2", "drive", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("seed ") + c.seed);
        const OverResult& r = over(c.seed, 1, 1, "", c.balls);
        const std::string line = r["ball." + std::string(c.balls)];
        auto ball = wordsOf(line);
        // The ball the case is about: a stroke back towards him.
        ASSERT_EQ(ball["stroke"], c.stroke) << line;
        std::string towards = std::string(c.stroke) + ", towards Bowler";
        std::replace(towards.begin(), towards.end(), '_', ' ');
        ASSERT_NE(r.stderrText.find(towards), std::string::npos) << r.stderrText;
        if (c.caught) {
            EXPECT_EQ(ball["fielder"], "Bowler") << line;
            EXPECT_EQ(ball["out"], "caught_and_bowled") << line;
        } else {
            EXPECT_EQ(ball["chance"], "none") << line;
        }
    }
}

// One choice of an "idles.<n>" or "emotions.<n>" line:
// "<id>:<group>:<clip>:<x>,<z>:<facing x>,<z>:<ball x>,<z>:<seconds>".
struct BodyChoice {
    int id;
    std::string group, clip;
    std::pair<double, double> at, facing, ball;
    double seconds;
};

std::vector<BodyChoice> choicesOf(const OverResult& r, const std::string& line)
{
    std::vector<BodyChoice> out;
    std::istringstream in(r[line]);
    for (std::string word; in >> word;) {
        if (word == "none")
            continue;
        const auto part = partsOf(word);
        EXPECT_EQ(part.size(), 7u) << word;
        if (part.size() != 7u)
            continue;
        out.push_back({std::stoi(part[0]), part[1], part[2], pointOf(part[3]), pointOf(part[4]), pointOf(part[5]),
                       std::stod(part[6])});
    }
    return out;
}

// The clips of each idle and emotion group begin with the group's prefix.
const std::map<std::string, std::string> kClipPrefix = {
    {"fielder", "field_idle_"},       {"bowler", "bowl_idle_"},       {"keeper", "keep_idle_"},
    {"batter", "bat_idle_"},          {"umpire", "ump_idle_"},        {"celebrate", "emo_celebrate_"},
    {"dejected", "emo_dejected_"},    {"disappointed", "emo_disappointed_"}, {"pleased", "emo_pleased_"},
    {"frustrated", "emo_frustrated_"},
};

// The umpires who give a delivery's signals at its dead ball (all but a
// no-ball's, given at the front foot's landing).
std::set<std::string> umpiresSignallingTheEnd(const OverResult& r, int n)
{
    std::set<std::string> out;
    std::istringstream in(r["signals." + std::to_string(n)]);
    for (std::string word; in >> word;) {
        const size_t colon = word.find(':');
        if (colon != std::string::npos && word.substr(colon + 1) != "NoBall")
            out.insert(word.substr(0, colon));
    }
    return out;
}

// Between balls every body on the field idles: the eleven fielders (one
// bowler, one keeper; a fielder not yet back at his place as the next
// run-up starts may not have), the two batters in and both umpires, each at
// least once (again when his idle ends before the run-up), from his role's group (players by knowledge id: the fielding side 0 to 10, the
// batting side 11 to 21, the umpires after them), a clip the idle selection
// drew from that group, facing the ball as his idle command asks; and the
// draw is not one clip for everybody. The over ends once the last ball's
// signals have: an umpire who gave one has not idled yet.
TEST_F(HeadlessOver, BetweenBallsEveryBodyIdlesFromHisRolesGroupFacingTheBall)
{
    for (const OverResult* r : {&mainOver(), &overWithARun()}) {
        const int deliveries = deliveriesOf(*r);
        ASSERT_GE(deliveries, 6);
        std::set<std::string> fielderClips;
        for (int i = 1; i <= deliveries; ++i) {
            const std::string line = "idles." + std::to_string(i);
            const auto choices = choicesOf(*r, line);
            std::map<std::string, int> groups;
            std::map<int, std::string> groupOf;
            for (const BodyChoice& c : choices) {
                if (groupOf.emplace(c.id, c.group).second)
                    ++groups[c.group];
                EXPECT_EQ(groupOf[c.id], c.group) << c.id << " changed his role: " << (*r)[line];
                const std::string want = c.id < 11 ? "fielder bowler keeper" : c.id < 22 ? "batter" : "umpire";
                EXPECT_NE(want.find(c.group), std::string::npos) << c.id << " idles as a " << c.group;
                ASSERT_TRUE(kClipPrefix.count(c.group)) << c.group;
                EXPECT_EQ(c.clip.rfind(kClipPrefix.at(c.group), 0), 0u) << c.clip << " is not of " << c.group;
                if (c.group == "fielder")
                    fielderClips.insert(c.clip);
                EXPECT_NEAR(std::hypot(c.facing.first, c.facing.second), 1.0, 1e-3) << (*r)[line];
                const double dx = c.ball.first - c.at.first, dz = c.ball.second - c.at.second;
                const double away = std::hypot(dx, dz);
                if (away > 0.5)
                    EXPECT_GT((c.facing.first * dx + c.facing.second * dz) / away, 0.999)
                        << c.id << " does not face the ball: " << (*r)[line];
            }
            // The over ends as the last ball's signals do: an umpire who signalled it has no idle yet.
            const int signalling = i == deliveries ? int(umpiresSignallingTheEnd(*r, i).size()) : 0;
            // A fielder still walking back to his place as the next run-up
            // starts idles only once he is there.
            int walking = 0;
            std::istringstream next((*r)["fieldat." + std::to_string(i + 1)]);
            for (std::string word; next >> word;) {
                const std::vector<std::string> part = partsOf(word);
                if (part.size() == 3 && metresBetween(pointOf(part[1]), pointOf(part[2])) > 0.3)
                    ++walking;
            }
            EXPECT_LE(int(groupOf.size()), 15 - signalling) << (*r)[line];
            EXPECT_GE(int(groupOf.size()), 15 - signalling - walking) << (*r)[line];
            EXPECT_LE(groups["fielder"] + groups["keeper"], 10) << (*r)[line];
            EXPECT_GE(groups["fielder"] + groups["keeper"], 10 - walking) << (*r)[line];
            EXPECT_EQ(groups["bowler"], 1) << (*r)[line];
            EXPECT_EQ(groups["batter"], 2) << (*r)[line];
            EXPECT_EQ(groups["umpire"], 2 - signalling) << (*r)[line];
        }
        EXPECT_GE(fielderClips.size(), 2u) << "every fielder drew the same idle all over";
    }
}

// After a wicket each player on the field shows his side's emotion: the
// fielding side celebrates, the batter out is dejected and his partner
// disappointed; after a boundary the fielders are frustrated and the two
// batters pleased. Nothing else brings an emotion, and umpires show none.
TEST_F(HeadlessOver, AfterAWicketOrABoundaryEachSideShowsItsEmotion)
{
    int wickets = 0, boundaries = 0;
    for (const OverResult* r : {&mainOver(), &overWithARun(), &downThePitch(), &atThePad()}) {
        const int deliveries = deliveriesOf(*r);
        ASSERT_GE(deliveries, 1);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            auto ball = wordsOf((*r)["ball." + n]);
            const bool out = ball["out"] != "none", boundary = ball["how"] == "boundary";
            wickets += out ? 1 : 0;
            boundaries += boundary ? 1 : 0;
            std::map<std::string, int> fielding, batting;
            // A body whose emotion's clip ends before the emotion does draws another of it.
            std::map<int, std::string> emotionOf;
            for (const BodyChoice& c : choicesOf(*r, "emotions." + n)) {
                EXPECT_LT(c.id, 22) << "an umpire's emotion: " << (*r)["emotions." + n];
                if (emotionOf.emplace(c.id, c.group).second)
                    ++(c.id < 11 ? fielding : batting)[c.group];
                EXPECT_EQ(emotionOf[c.id], c.group) << c.id << " changed his emotion: " << (*r)["emotions." + n];
                ASSERT_TRUE(kClipPrefix.count(c.group)) << c.group;
                EXPECT_EQ(c.clip.rfind(kClipPrefix.at(c.group), 0), 0u) << c.clip << " is not of " << c.group;
            }
            const std::string line = (*r)["ball." + n] + "\nemotions: " + (*r)["emotions." + n];
            using Counts = std::map<std::string, int>;
            if (out) {
                EXPECT_EQ(fielding, (Counts{{"celebrate", 11}})) << line;
                EXPECT_EQ(batting, (Counts{{"dejected", 1}, {"disappointed", 1}})) << line;
                // Out any way but run out, it is the striker who is dejected.
                const int striker = std::stoi((*r)["batters." + n]);
                if (ball["out"] != "run_out")
                    for (const BodyChoice& c : choicesOf(*r, "emotions." + n))
                        EXPECT_EQ(c.group == "dejected", c.id == striker) << "striker " << striker << ": " << line;
            } else if (boundary) {
                EXPECT_EQ(fielding, (Counts{{"frustrated", 11}})) << line;
                EXPECT_EQ(batting, (Counts{{"pleased", 2}})) << line;
            } else {
                EXPECT_EQ((*r)["emotions." + n], "none") << line;
            }
        }
    }
    EXPECT_GE(wickets, 1) << "no wicket in the overs";
    EXPECT_GE(boundaries, 1) << "no boundary in the overs";
}

// Every signal an umpire gives is given once as a body command, by him,
// with its signal's clip: a point of his action sequence that falls due as
// he signals (the no-ball's in the frame the bowler's front foot lands, the
// others at the dead ball), and no body command signals anything else.
TEST_F(HeadlessOver, EverySignalIsGivenOnceAsTheUmpiresBodyCommand)
{
    const std::map<std::string, std::string> clips = {
        {"Out", "ump_signal_out"},       {"Wide", "ump_signal_wide"},       {"NoBall", "ump_signal_no_ball"},
        {"Bye", "ump_signal_bye"},       {"LegBye", "ump_signal_leg_bye"}, {"Four", "ump_signal_four"},
        {"Six", "ump_signal_six"},
    };
    int given = 0;
    for (const OverResult* r : {&mainOver(), &overWithARun(), &overstepping(), &pastTheKeeper(), &offThePad()}) {
        const int deliveries = deliveriesOf(*r);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            std::multiset<std::string> signals, commands;
            std::istringstream in((*r)["signals." + n]);
            for (std::string word; in >> word;)
                if (word != "none")
                    signals.insert(word);
            const double landed = std::stod(wordsOf((*r)["frontfoot." + n])["landed"]);
            std::istringstream bodies((*r)["bodysignals." + n]);
            for (std::string word; bodies >> word;) {
                if (word == "none")
                    continue;
                const auto part = partsOf(word);
                ASSERT_EQ(part.size(), 5u) << word;
                commands.insert(part[0] + ":" + part[1]);
                ASSERT_TRUE(clips.count(part[1])) << word;
                EXPECT_EQ(part[2], clips.at(part[1])) << word;
                ASSERT_NE(part[3], "none") << "the signal's point never fell due: " << word;
                const double due = std::stod(part[3]);
                if (part[1] == "NoBall")
                    EXPECT_NEAR(due, landed, 1.0 / 60 + 1e-4) << word;
                else
                    EXPECT_GT(due, landed) << word;
                // His body plays it as it falls due (a second signal of one call as the first ends).
                ASSERT_NE(part[4], "none") << "his body never played the signal: " << word;
                EXPECT_NEAR(std::stod(part[4]), due, 1e-4) << word;
                ++given;
            }
            EXPECT_EQ(commands, signals) << "signals: " << (*r)["signals." + n] << "\nbody commands: "
                                         << (*r)["bodysignals." + n];
        }
    }
    EXPECT_GE(given, 3) << "too few signals to judge";
}

// One body command a body started, of a "played.<n>" line: "<id>:<clip>:<seconds from the delivery's start>".
struct PlayedCommand {
    int id;
    std::string clip;
    double at;
};

std::vector<PlayedCommand> playedOf(const OverResult& r, int n)
{
    std::vector<PlayedCommand> out;
    std::istringstream in(r["played." + std::to_string(n)]);
    for (std::string word; in >> word;) {
        if (word == "none")
            continue;
        const auto part = partsOf(word);
        EXPECT_EQ(part.size(), 3u) << word;
        if (part.size() == 3u)
            out.push_back({std::stoi(part[0]), part[1], std::stod(part[2])});
    }
    return out;
}

// Each clip's length as the game's data authors it ("clip <name> length <seconds>").
const std::map<std::string, double>& clipLengths()
{
    static const std::map<std::string, double> lengths = [] {
        std::map<std::string, double> out;
        std::ifstream in(std::string(TV_DATA_DIR) + "/korvane/animation/cricketer_clips.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string clip, name, length;
            double seconds = 0;
            if (words >> clip >> name >> length >> seconds && clip == "clip" && length == "length")
                out[name] = seconds;
        }
        return out;
    }();
    return lengths;
}

// Every idle and emotion the selections chose lasts whole loops of its
// clip (one to the selections' bound of three) by the clip's length in the
// game's data, and every idle chosen between balls is started on his body,
// in that gap or as the next run-up begins (one chosen to follow another;
// after the last ball, whose signals end the over, only each body's first).
TEST_F(HeadlessOver, IdlesAndEmotionsLastWholeLoopsOfTheirClipsAndIdlesPlay)
{
    const auto& lengths = clipLengths();
    ASSERT_FALSE(lengths.empty()) << "no clip lengths in the game's data";
    int idles = 0, emotions = 0;
    for (const OverResult* r : {&mainOver(), &overWithARun()}) {
        const int deliveries = deliveriesOf(*r);
        ASSERT_GE(deliveries, 1);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            for (const std::string kind : {"idles.", "emotions."}) {
                for (const BodyChoice& c : choicesOf(*r, kind + n)) {
                    ASSERT_TRUE(lengths.count(c.clip)) << c.clip << " is no clip of the game's data";
                    const double loops = c.seconds / lengths.at(c.clip);
                    EXPECT_NEAR(loops, std::round(loops), 1e-3)
                        << c.id << " " << c.clip << ": " << c.seconds << " s of a " << lengths.at(c.clip) << " s clip";
                    EXPECT_GE(std::lround(loops), 1) << c.clip << ": " << c.seconds << " s";
                    EXPECT_LE(std::lround(loops), 3) << c.clip << ": " << c.seconds << " s";
                    ++(kind == "idles." ? idles : emotions);
                }
            }
            std::set<std::pair<int, std::string>> started;
            for (int k : {i, i + 1})
                for (const PlayedCommand& p : playedOf(*r, k))
                    started.insert({p.id, p.clip});
            // An idle chosen to follow another while the last ball's signals went on may come after the end.
            const bool endsOnSignals = i == deliveries && !umpiresSignallingTheEnd(*r, i).empty();
            std::set<int> idled;
            for (const BodyChoice& c : choicesOf(*r, "idles." + n)) {
                if (endsOnSignals && !idled.insert(c.id).second)
                    continue;
                EXPECT_TRUE(started.count({c.id, c.clip}))
                    << c.id << "'s idle " << c.clip << " never played: " << (*r)["played." + n];
            }
        }
    }
    EXPECT_GE(idles, 30) << "too few idles to judge";
    EXPECT_GE(emotions, 11) << "too few emotions to judge";
}

// The umpires' bodies play the clip of every signal the score calls for (a
// boundary, a wide, a no-ball, byes, leg byes, a dismissal), each once in
// its delivery, and no other signal's clip; no player plays one.
TEST_F(HeadlessOver, TheUmpiresBodiesPlayTheSignalsTheScoreCallsForAndNoOthers)
{
    const std::map<std::string, std::string> clips = {
        {"Out", "ump_signal_out"},       {"Wide", "ump_signal_wide"},       {"NoBall", "ump_signal_no_ball"},
        {"Bye", "ump_signal_bye"},       {"LegBye", "ump_signal_leg_bye"}, {"Four", "ump_signal_four"},
        {"Six", "ump_signal_six"},
    };
    std::set<std::string> seen;
    for (const OverResult* r : {&mainOver(), &overWithARun(), &overstepping(), &pastTheKeeper(), &offThePad()}) {
        const int deliveries = deliveriesOf(*r);
        ASSERT_GE(deliveries, 1);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            std::multiset<std::string> wanted, played;
            for (const std::string& signal : signalsWanted((*r)["ball." + n]))
                wanted.insert(clips.at(signal));
            for (const PlayedCommand& p : playedOf(*r, i)) {
                if (p.clip.rfind("ump_signal_", 0) != 0)
                    continue;
                EXPECT_GE(p.id, 22) << "player " << p.id << " signals " << p.clip;
                played.insert(p.clip);
                seen.insert(p.clip);
            }
            EXPECT_EQ(played, wanted) << (*r)["ball." + n] << "\nplayed: " << (*r)["played." + n];
        }
    }
    EXPECT_GE(seen.size(), 3u) << "too few kinds of signal to judge";
}

// "lbw.<n>" words by name ("appeal" first); empty for "none".
std::map<std::string, std::string> lbwOf(const OverResult& r, int n)
{
    const std::string line = r["lbw." + std::to_string(n)];
    return line == "none" || line.empty() ? std::map<std::string, std::string>{} : wordsOf(line);
}

// The wicket as the scene builds it: stumps 0.1143 m either side of middle,
// 0.018 m thick, the bails' tops at 0.74 m; the ball's radius.
constexpr double kWicketHalf = 0.1143 + 0.018, kWicketTop = 0.74, kBallRadius = 0.036;

// A ball that struck the pad before the bat is appealed for, and the lbw
// decision follows from the contact point the physics gave and the ball's
// own path as the laws put it: out only when it did not pitch outside leg
// stump, struck him in line (or outside off with no shot offered) and would
// have hit the stumps. The pad's contact is the result's "contact" line,
// and the ball's record says lbw exactly when the appeal was given. A ball
// bowled full at middle stump to a batter playing forward and missing,
// his pad in its line, is out.
TEST_F(HeadlessOver, ABallOnThePadIsJudgedLbwFromWhereItStruck)
{
    struct Case {
        const char* name;
        std::function<const OverResult&()> over;
        bool mustBeOut;
    };
    const Case cases[] = {
        {"the pad in line", [this]() -> const OverResult& { return atThePad(); }, true},
        {"seed 21", [this]() -> const OverResult& { return mainOver(); }, false},
        {"seed 2", [this]() -> const OverResult& { return overWithARun(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverResult& r = c.over();
        EXPECT_EQ(r["problems"], "0");
        const int deliveries = deliveriesOf(r);
        ASSERT_GE(deliveries, 1);
        int given = 0;
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            auto ball = wordsOf(r["ball." + n]);
            const std::string contact = r["contact." + n];
            ASSERT_FALSE(contact.empty()) << "no contact line for delivery " << n;
            const auto lbw = lbwOf(r, i);
            if (lbw.empty()) {
                EXPECT_NE(ball["out"], "lbw") << r["ball." + n];
                EXPECT_NE(contact.rfind("pad:", 0), 0u) << "a pad struck with no appeal: " << contact;
                continue;
            }
            // The appeal's point is the pad's contact, on the shin of that pad's leg.
            EXPECT_EQ(contact, "pad:" + lbw.at("pad") + ":" + lbw.at("point"));
            EXPECT_EQ(r["met." + n], std::string(lbw.at("pad") == "leftpad" ? "LeftLeg" : "RightLeg") + ":" +
                                         lbw.at("point"));
            const auto point = point3Of(lbw.at("point"));
            ASSERT_EQ(point.size(), 3u);
            const std::string impact = point[0] > kWicketHalf    ? "outside_off"
                                       : point[0] < -kWicketHalf ? "outside_leg"
                                                                 : "in_line";
            EXPECT_EQ(lbw.at("impact"), impact) << r["lbw." + n];
            bool hitting = false;
            if (lbw.at("stumps") != "none") {
                const auto [x, y] = pointOf(lbw.at("stumps"));
                hitting = std::abs(x) <= kWicketHalf + kBallRadius && y >= 0.0 && y <= kWicketTop + kBallRadius;
            }
            EXPECT_EQ(lbw.at("hitting"), hitting ? "1" : "0") << r["lbw." + n];
            const std::string extras = ball["extras"].substr(0, ball["extras"].find(':'));
            const bool shot = lbw.at("shot") == "1";
            const bool out = lbw.at("pitched") != "outside_leg" &&
                             (impact == "in_line" || (impact == "outside_off" && !shot)) && hitting &&
                             extras == "none";
            EXPECT_EQ(lbw.at("out"), out ? "1" : "0") << r["lbw." + n] << " " << r["ball." + n];
            EXPECT_EQ(ball["out"] == "lbw", out) << r["ball." + n];
            EXPECT_EQ(ball["stroke"] == "leave", !shot) << r["ball." + n];
            given += out ? 1 : 0;
        }
        if (c.mustBeOut) {
            EXPECT_EQ(given, 1) << r.stderrText;
            const auto lbw = lbwOf(r, 1);
            ASSERT_FALSE(lbw.empty()) << r.stderrText;
            EXPECT_EQ(lbw.at("impact"), "in_line");
            EXPECT_EQ(r["signals.1"].find(":Out") != std::string::npos, true) << r["signals.1"];
            EXPECT_NE(r.stderrText.find("the fielders appeal for lbw: out"), std::string::npos) << r.stderrText;
        }
    }
}

// The striker's feet are where the result says: a batter with no foot
// behind the popping crease is out of his ground by the line's distance;
// he is stumped exactly when the keeper, standing up, breaks the wicket
// before he can be back, off any ball but a no-ball, and the square-leg
// umpire gives it; the keeper's hands go from where his body had them to
// the bails. A batter beaten down the pitch to the off-spinner is stumped.
TEST_F(HeadlessOver, AStrikerBeatenOutOfHisGroundWithTheKeeperUpIsStumped)
{
    // The striker's stumps; no hand breaks a wicket faster than this (m/s).
    constexpr double kStumpsAt = 10.06, kFastestHands = 10.0;
    struct Case {
        const char* name;
        std::function<const OverResult&()> over;
        bool mustBeStumped;
    };
    const Case cases[] = {
        {"down the pitch to spin", [this]() -> const OverResult& { return downThePitch(); }, true},
        {"seed 21", [this]() -> const OverResult& { return mainOver(); }, false},
        {"seed 2", [this]() -> const OverResult& { return overWithARun(); }, false},
    };
    const double crease = 8.84;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverResult& r = c.over();
        EXPECT_EQ(r["problems"], "0");
        const int deliveries = deliveriesOf(r);
        ASSERT_GE(deliveries, 1);
        int stumped = 0;
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            const std::string line = r["striker." + n];
            ASSERT_FALSE(line.empty()) << "no striker line for delivery " << n;
            auto striker = wordsOf("striker " + line);
            auto ball = wordsOf(r["ball." + n]);
            const auto front = pointOf(striker["front"]), back = pointOf(striker["back"]);
            const double behind = std::max(front.second, back.second);
            if (behind >= crease) {
                EXPECT_EQ(striker["ground"], "in") << line;
            } else {
                ASSERT_EQ(striker["ground"].rfind("out:", 0), 0u) << line;
                EXPECT_NEAR(std::stod(striker["ground"].substr(4)), crease - behind, 1e-3) << line;
            }
            const std::string extras = ball["extras"].substr(0, ball["extras"].find(':'));
            bool out = false;
            if (striker["stumping"] != "none") {
                EXPECT_EQ(striker["keeper"], "up") << line;
                EXPECT_NE(striker["ground"], "in") << line;
                const std::string s = striker["stumping"];
                const size_t slash = s.find('/'), colon = s.find(':');
                ASSERT_TRUE(slash != std::string::npos && colon != std::string::npos) << line;
                const double broken = std::stod(s.substr(0, slash)), back = std::stod(s.substr(slash + 1));
                out = broken < back;
                EXPECT_EQ(s.substr(colon + 1), out ? "1" : "0") << line;
                EXPECT_NE(extras, "noball") << line;
                // The keeper's gloves, where his body had his hands as he took it, up at the stumps; the bails
                // on them; his hands went no faster than a hand can to break the wicket.
                auto broke = wordsOf("stumped " + r["stumped." + n]);
                ASSERT_FALSE(broke["gloves"].empty()) << r["stumped." + n];
                const auto gloves = point3Of(broke["gloves"]), bails = point3Of(broke["bails"]);
                ASSERT_TRUE(gloves.size() == 3 && bails.size() == 3) << r["stumped." + n];
                EXPECT_NEAR(bails[0], 0.0, 1e-3) << r["stumped." + n];
                EXPECT_NEAR(bails[1], kWicketTop, 0.03) << r["stumped." + n];
                EXPECT_NEAR(bails[2], kStumpsAt, 1e-3) << r["stumped." + n];
                EXPECT_GT(gloves[1], 0.0) << r["stumped." + n];
                EXPECT_LT(gloves[1], 2.0) << r["stumped." + n];
                EXPECT_GT(gloves[2], kStumpsAt) << "his hands in front of the stumps: " << r["stumped." + n];
                EXPECT_LT(std::hypot(gloves[0] - bails[0], gloves[2] - bails[2]), 2.5) << r["stumped." + n];
                const double reach = std::hypot(gloves[0] - bails[0], gloves[1] - bails[1], gloves[2] - bails[2]);
                EXPECT_GE(broken, reach / kFastestHands) << line << " " << r["stumped." + n];
            } else {
                EXPECT_EQ(r["stumped." + n], "none") << line;
            }
            EXPECT_EQ(ball["out"] == "stumped", out) << r["ball." + n] << " " << line;
            if (out) {
                const std::string signals = r["signals." + n];
                EXPECT_NE(signals.find(":Out"), std::string::npos) << signals;
                // Not the bowler's-end umpire who called dead ball.
                ASSERT_GE(r.umpired.size(), size_t(i));
                auto call = wordsOf(r.umpired[i - 1]);
                EXPECT_EQ(signals.find(call["caller"] + ":Out"), std::string::npos) << signals;
            }
            stumped += out ? 1 : 0;
        }
        if (c.mustBeStumped) {
            EXPECT_EQ(stumped, 1) << r.stderrText;
            auto striker = wordsOf("striker " + r["striker.1"]);
            EXPECT_EQ(striker["advanced"], "1");
            EXPECT_EQ(striker["keeper"], "up");
            EXPECT_EQ(r["contact.1"], "none") << "beaten, the ball passes bat and pad";
        }
    }
}

// The bat's mesh as the game data holds it, in its own frame: the blade
// 0.054 m either side of the middle, its toe 0.16 m below the sweet spot and
// its shoulder 0.4 above, the handle's top at 0.73; the face at z 0, the
// spine 0.062 behind it.
constexpr double kBladeHalf = 0.054, kToe = -0.16, kShoulder = 0.4, kHandleTop = 0.73, kSpine = -0.062;
// His hands on the handle: this far up the blade from its sweet spot.
constexpr double kHands = 0.55;
// How near the stroke's contact controller brings his animated bat joint to
// where the swing wants his hands: its clips blended on the height alone.
constexpr double kReached = 0.05;
// How far the bat's handle may drift from his hands over the contact's window.
constexpr double kDrift = 0.01;

// v turned by the conjugate of the unit quaternion q (x, y, z, w): from the
// world into q's frame.
std::vector<double> intoFrame(const std::vector<double>& q, const std::vector<double>& v)
{
    const double ux = -q[0], uy = -q[1], uz = -q[2], w = q[3];
    // t = 2 u x v; v' = v + w t + u x t
    const double tx = 2 * (uy * v[2] - uz * v[1]), ty = 2 * (uz * v[0] - ux * v[2]), tz = 2 * (ux * v[1] - uy * v[0]);
    return {v[0] + w * tx + (uy * tz - uz * ty), v[1] + w * ty + (uz * tx - ux * tz),
            v[2] + w * tz + (ux * ty - uy * tx)};
}

// A ball the bat met was met on the bat where it was at that moment: the
// contact point, taken into the bat's frame as the result gives it then,
// lies on the mesh, on the part the result names, and the ball's centre
// touches it (one radius away); a stroke off anything but the face is an
// edge. A stroke that missed, and a leave,
// have no bat contact: the ball met the pad or nothing.
TEST_F(HeadlessOver, AStruckBallMetTheBladeWhereTheBatWasAndAMissMetNone)
{
    struct Case {
        const char* name;
        std::function<const OverResult&()> over;
    };
    const Case cases[] = {
        {"seed 21", [this]() -> const OverResult& { return mainOver(); }},
        {"seed 2", [this]() -> const OverResult& { return overWithARun(); }},
        {"the pad in line", [this]() -> const OverResult& { return atThePad(); }},
        {"down the pitch to spin", [this]() -> const OverResult& { return downThePitch(); }},
    };
    const double tol = 2e-3; // the result's rounding and the sweep's
    int struck = 0, missed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverResult& r = c.over();
        EXPECT_EQ(r["problems"], "0");
        const int deliveries = deliveriesOf(r);
        ASSERT_GE(deliveries, 1);
        for (int i = 1; i <= deliveries; ++i) {
            const std::string n = std::to_string(i);
            auto ball = wordsOf(r["ball." + n]);
            const std::string contact = r["contact." + n], batLine = r["bat." + n];
            ASSERT_FALSE(batLine.empty()) << "no bat line for delivery " << n;
            const std::string stroke = ball["stroke"];
            // His body played the stroke: a leave its clip, a swing its contact controller, which brought
            // his animated bat joint to where the swing wanted his hands at the moment it aimed for.
            auto body = wordsOf("stroke " + r["stroke." + n]);
            ASSERT_FALSE(body["clip"].empty()) << "no stroke line for delivery " << n << ": " << r["stroke." + n];
            if (stroke == "leave") {
                EXPECT_EQ(body["clip"], "stroke_leave") << r["stroke." + n];
            } else {
                EXPECT_EQ(body["clip"].rfind("stroke_", 0), 0u) << r["stroke." + n];
                EXPECT_NE(body["clip"], "stroke_leave") << r["stroke." + n];
                ASSERT_NE(body["reached"], "none") << r["stroke." + n];
                const auto aimed = point3Of(body["aimed"]), reached = point3Of(body["reached"]);
                ASSERT_TRUE(aimed.size() == 3 && reached.size() == 3) << r["stroke." + n];
                EXPECT_LT(std::hypot(aimed[0] - reached[0], aimed[1] - reached[1], aimed[2] - reached[2]), kReached)
                    << r["stroke." + n];
            }
            if (stroke == "leave" || stroke == "plays_and_misses") {
                EXPECT_EQ(batLine, stroke == "leave" ? "none" : "missed") << r["ball." + n];
                EXPECT_NE(contact.rfind("bat:", 0), 0u) << contact << " " << r["ball." + n];
                EXPECT_NE(r["met." + n].rfind("BatJoint:", 0), 0u) << r["met." + n];
                missed += stroke == "leave" ? 0 : 1;
                continue;
            }
            ASSERT_EQ(contact.rfind("bat:", 0), 0u) << "a stroke that met nothing: " << contact << " "
                                                    << r["ball." + n];
            const size_t colon = contact.find(':', 4);
            ASSERT_NE(colon, std::string::npos) << contact;
            const std::string part = contact.substr(4, colon - 4);
            const auto point = point3Of(contact.substr(colon + 1));
            auto bat = wordsOf("bat " + batLine);
            const auto centre = point3Of(bat["ball"]), origin = point3Of(bat["origin"]), turn = point3Of(bat["turn"]);
            ASSERT_TRUE(point.size() == 3 && centre.size() == 3 && origin.size() == 3 && turn.size() == 4) << batLine;
            const auto l = intoFrame(turn, {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]});
            // On the mesh: within the blade's width, between toe and handle, between face and spine.
            EXPECT_LE(std::abs(l[0]), kBladeHalf + tol) << contact << " " << batLine;
            EXPECT_GE(l[1], kToe - tol) << contact << " " << batLine;
            EXPECT_LE(l[1], kHandleTop + tol) << contact << " " << batLine;
            EXPECT_LE(l[2], tol) << contact << " " << batLine;
            EXPECT_GE(l[2], kSpine - tol) << contact << " " << batLine;
            EXPECT_NEAR(l[0], std::stod(bat["across"]), tol) << batLine;
            EXPECT_NEAR(l[1], std::stod(bat["along"]), tol) << batLine;
            // The ball touches the bat there.
            const double gap = std::hypot(centre[0] - point[0], centre[1] - point[1], centre[2] - point[2]);
            EXPECT_NEAR(gap, kBallRadius, tol) << contact << " " << batLine;
            // The part is where the point lies.
            if (part == "face") {
                EXPECT_LT(std::abs(l[0]), kBladeHalf) << batLine;
                EXPECT_NEAR(l[2], 0.0, tol) << batLine;
                EXPECT_GE(l[1], kToe - tol) << batLine;
                EXPECT_LE(l[1], kShoulder + tol) << batLine;
                EXPECT_NE(stroke, "edge") << r["ball." + n];
            } else {
                EXPECT_EQ(stroke, "edge") << contact << " " << r["ball." + n];
                if (part.find("edge") != std::string::npos)
                    EXPECT_NEAR(std::abs(l[0]), kBladeHalf, tol) << contact << " " << batLine;
                else if (part == "toe")
                    EXPECT_NEAR(l[1], kToe, tol) << contact << " " << batLine;
            }
            // The ball met the bat's joint there; the bat hung from his hands (in its frame, straight up
            // the handle), and his hands were where his body's animated bat joint had them then.
            EXPECT_EQ(r["met." + n], "BatJoint:" + contact.substr(colon + 1));
            ASSERT_NE(body["grip"], "none") << r["stroke." + n];
            ASSERT_NE(body["joint"], "none") << r["stroke." + n];
            const auto grip = point3Of(body["grip"]), joint = point3Of(body["joint"]);
            ASSERT_TRUE(grip.size() == 3 && joint.size() == 3) << r["stroke." + n];
            // (The engine moves the bat over the contact's window without turning it: its handle drifts
            // from his hands by the turn over part of that window.)
            const auto g = intoFrame(turn, {grip[0] - origin[0], grip[1] - origin[1], grip[2] - origin[2]});
            EXPECT_NEAR(g[0], 0.0, kDrift) << r["stroke." + n] << " " << batLine;
            EXPECT_NEAR(g[1], kHands, kDrift) << r["stroke." + n] << " " << batLine;
            EXPECT_NEAR(g[2], 0.0, kDrift) << r["stroke." + n] << " " << batLine;
            EXPECT_LT(std::hypot(grip[0] - joint[0], grip[1] - joint[1], grip[2] - joint[2]), kBallRadius)
                << r["stroke." + n];
            ++struck;
        }
    }
    EXPECT_GE(struck, 3) << "too few strokes met the ball to show anything";
    EXPECT_GE(missed, 2) << "the beaten batters of the test configurations played and missed";
}

// A ball the bat did not strike is live once it beats the keeper: the
// field chases it and what the batters run is extras, byes past bat and
// pad, leg byes off the pad after a shot (never runs to the striker or the
// bowler), signalled by the bowler's-end umpire; the records agree.
TEST_F(HeadlessOver, ABallPastTheKeeperIsRunForByesAndOffThePadForLegByes)
{
    struct Case {
        const char* name;
        std::function<const OverResult&()> over;
        const char* kind;
        const char* signal;
    };
    const Case cases[] = {
        {"past bat and keeper", [this]() -> const OverResult& { return pastTheKeeper(); }, "bye", "Bye"},
        {"off the pad", [this]() -> const OverResult& { return offThePad(); }, "legbye", "LegBye"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverResult& r = c.over();
        EXPECT_EQ(r["problems"], "0") << r.stderrText;
        ASSERT_EQ(deliveriesOf(r), 1) << r.stderrText;
        auto ball = wordsOf(r["ball.1"]);
        const std::string extras = ball["extras"];
        const size_t colon = extras.find(':');
        ASSERT_NE(colon, std::string::npos) << r["ball.1"];
        EXPECT_EQ(extras.substr(0, colon), c.kind) << r["ball.1"] << "\n" << r.stderrText;
        const int runs = std::stoi(extras.substr(colon + 1));
        EXPECT_GE(runs, 1) << r["ball.1"];
        EXPECT_EQ(ball["runs"], "0") << "no run off the bat: " << r["ball.1"];
        EXPECT_EQ(ball["angle"], "none") << r["ball.1"];
        // The score is the extras, the ball a legal one.
        EXPECT_EQ(r["legal"], "1");
        EXPECT_EQ(r["score"].substr(0, r["score"].find('/')), std::to_string(runs)) << r["score"];
        EXPECT_NE(r["signals.1"].find(std::string(":") + c.signal), std::string::npos) << r["signals.1"];
        const std::string contact = r["contact.1"];
        if (std::string(c.kind) == "bye") {
            EXPECT_EQ(contact, "none");
        } else {
            EXPECT_EQ(contact.rfind("pad:", 0), 0u) << contact;
            EXPECT_NE(ball["stroke"], "leave") << "a leg bye needs a shot: " << r["ball.1"];
            const auto lbw = lbwOf(r, 1);
            ASSERT_FALSE(lbw.empty());
            EXPECT_EQ(lbw.at("shot"), "1");
            EXPECT_EQ(lbw.at("out"), "0") << r["lbw.1"];
        }
    }
}

// Off the pad in a seeded over, not a test configuration: seed 3's sixth
// ball beats the bat and runs off the pad behind the wicket. The keeper has
// to come for it, so the batters run and it is scored as a leg bye,
// signalled; the lbw appeal is turned down.
TEST_F(HeadlessOver, ABallOffThePadInPlayIsRunForALegBye)
{
    const OverResult& r = over("3", 1, 1, "", "6");
    EXPECT_EQ(r["problems"], "0") << r.stderrText;
    ASSERT_EQ(deliveriesOf(r), 6) << r.stderrText;
    auto ball = wordsOf(r["ball.6"]);
    ASSERT_EQ(ball["stroke"], "plays_and_misses") << r["ball.6"];
    EXPECT_EQ(r["contact.6"].rfind("pad:", 0), 0u) << r["contact.6"];
    const auto lbw = lbwOf(r, 6);
    ASSERT_FALSE(lbw.empty());
    EXPECT_EQ(lbw.at("shot"), "1") << r["lbw.6"];
    EXPECT_EQ(lbw.at("out"), "0") << r["lbw.6"];
    EXPECT_EQ(ball["extras"], "legbye:1") << r["ball.6"] << "\n" << r["running.6"] << "\n" << r.stderrText;
    EXPECT_EQ(ball["runs"], "0") << "no run off the bat: " << r["ball.6"];
    EXPECT_EQ(ball["starts"], "1") << r["ball.6"];
    EXPECT_EQ(ball["out"], "none") << r["ball.6"];
    EXPECT_EQ(ball["fielder"], "WicketKeeper") << r["ball.6"];
    EXPECT_NE(r["signals.6"].find(":LegBye"), std::string::npos) << r["signals.6"];
    EXPECT_NE(r.stderrText.find("1 leg bye"), std::string::npos) << r.stderrText;
}

// Off the pad the ball flies anew, and the fielder sent after it runs for
// where it goes, not for where the delivery would have gone: seed 75's
// fourth ball comes off the left pad towards the slips, and the slip who
// takes it first ran for a point on its line from the pad to where he took
// it, well wide of the delivery's line behind the stumps.
TEST_F(HeadlessOver, TheFielderAfterABallOffThePadRunsForWhereItWent)
{
    const OverResult& r = over("75", 1, 1, "", "4");
    ASSERT_EQ(deliveriesOf(r), 4) << r.stderrText;
    const auto lbw = lbwOf(r, 4);
    ASSERT_FALSE(lbw.empty()) << "no pad struck: " << r["contact.4"];
    const std::vector<double> pad = point3Of(lbw.at("point"));
    const auto stumps = pointOf(lbw.at("stumps"));
    ASSERT_EQ(pad.size(), 3u) << r["lbw.4"];
    auto fielded = wordsOf(r["fielded.4"]);
    const std::string taker = fielded[""];
    ASSERT_FALSE(taker.empty()) << "nobody fielded it:\n" << r.stderrText;
    const auto goal = pointOf(fielded["goal"]);
    ASSERT_TRUE(std::isfinite(goal.first)) << r["fielded.4"];
    // Where he took it: the end of his move ("id:x,z:x,z:planned:took").
    std::pair<double, double> took{NAN, NAN};
    std::istringstream moves(r["moved.4"]);
    for (std::string word; moves >> word;)
        if (word.rfind(taker + ":", 0) == 0) {
            const size_t from = word.find(':', taker.size() + 1);
            took = pointOf(word.substr(from + 1, word.find(':', from + 1) - from - 1));
        }
    ASSERT_TRUE(std::isfinite(took.first)) << "the taker's move: " << r["moved.4"];
    // The goal against the line from the pad through where he took it.
    const double wayX = took.first - pad[0], wayZ = took.second - pad[2];
    const double way = std::hypot(wayX, wayZ);
    ASSERT_GT(way, 1.0) << "taken at the pad: " << r["moved.4"];
    const double goalX = goal.first - pad[0], goalZ = goal.second - pad[2];
    const double along = (goalX * wayX + goalZ * wayZ) / way;
    const double off = std::abs(goalX * wayZ - goalZ * wayX) / way;
    EXPECT_GT(along, 1.0) << "a goal behind the pad: " << r["fielded.4"] << "\n" << r["moved.4"];
    EXPECT_LT(off, 2.0) << "a goal off the ball's way from the pad: " << r["fielded.4"] << "\n" << r["moved.4"];
    EXPECT_GT(std::abs(goal.first - stumps.first), 2.0)
        << "a goal on the delivery's line: " << r["fielded.4"] << "\n" << r["lbw.4"];
}

// A loose ball runs where the batters reckoned it would when they first
// called: their reckoning's point for the moment a fielder took it is where
// the ball was, within a hand's breadth (the fielder's body, which the
// reckoning leaves out, may touch it first). Each ball below came off the
// pad and rolled a second or more: seed 34's first, seed 75's fourth and
// seed 76's fourth, each taken by the slip before a run could be made.
TEST_F(HeadlessOver, ALooseBallRunsWhereTheBattersReckonedIt)
{
    struct Case {
        const char* seed;
        const char* balls; // the deliveries played
        int ball;
    };
    const Case cases[] = {{"34", "1", 1}, {"75", "4", 4}, {"76", "4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("seed ") + c.seed + " ball " + std::to_string(c.ball));
        const OverResult& r = over(c.seed, 1, 1, "", c.balls);
        ASSERT_EQ(deliveriesOf(r), std::stoi(c.balls)) << r.stderrText;
        const std::string n = std::to_string(c.ball);
        EXPECT_EQ(r["contact." + n].rfind("pad:", 0), 0u) << r["contact." + n];
        // "<seconds from the first call>:<reckoned x,z>:<actual x,z>"
        const std::string loose = r["loose." + n];
        const size_t first = loose.find(':'), second = loose.find(':', first + 1);
        ASSERT_NE(second, std::string::npos) << "no loose ball taken: " << loose << "\n" << r.stderrText;
        const double seconds = std::stod(loose.substr(0, first));
        const auto reckoned = pointOf(loose.substr(first + 1, second - first - 1));
        const auto actual = pointOf(loose.substr(second + 1));
        EXPECT_GT(seconds, 1.0) << loose;
        EXPECT_LT(std::hypot(reckoned.first - actual.first, reckoned.second - actual.second), 0.25)
            << loose << "\n" << r["running." + n];
        EXPECT_EQ(wordsOf(r["ball." + n])["out"], "none") << r["ball." + n] << "\n" << r["running." + n];
    }
}

// One batter's leg of one run, from a "runs.<ball>" word.
struct Leg {
    std::string id;
    int run = 0;
    bool crossed = false;   // his foot crossed the far popping crease
    double toZ = NAN;       // that foot's z then
    double crease = NAN;    // the crease's z
    double took = NAN;      // seconds his body took
    double planned = NAN;   // the planner's seconds
    std::string joint;
    bool back = false;      // sent back
};

std::vector<Leg> legsOf(const std::string& line)
{
    std::vector<Leg> legs;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        if (word == "none")
            continue;
        // id:run:from:to:crease:start:crossed:took:joint:planned:on|back
        const std::vector<std::string> part = partsOf(word);
        EXPECT_EQ(part.size(), 11u) << word;
        if (part.size() != 11u)
            continue;
        Leg l;
        l.id = part[0];
        l.run = std::stoi(part[1]);
        l.crossed = part[6] != "none";
        l.toZ = part[3] == "none" ? NAN : pointOf(part[3]).second;
        l.crease = std::stod(part[4]);
        l.took = part[7] == "none" ? NAN : std::stod(part[7]);
        l.joint = part[8];
        l.planned = std::stod(part[9]);
        l.back = part[10] == "back";
        legs.push_back(l);
    }
    return legs;
}

// The runs the score counts are the runs the batters' bodies completed:
// each run counted has both batters' feet over the far popping crease (the
// foot joint furthest on, read from the skeleton), and a run either did not
// complete is not counted (a catch counts none). The time each body took is
// recorded beside the planner's for the same run.
TEST_F(HeadlessOver, TheRunsCountedAreTheRunsTheBattersBodiesCompleted)
{
    struct Case {
        const char* what;
        std::function<const OverResult&()> over;
    };
    int counted = 0;
    const Case cases[] = {{"seed 2, which holds runs, a turn for a second and a batter home by 8 cm",
                           [&]() -> const OverResult& { return overWithARun(); }},
                          {"seed 21, which holds a two", [&]() -> const OverResult& { return mainOver(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OverResult& r = c.over();
        ASSERT_GT(deliveriesOf(r), 0) << r.stderrText;
        for (int n = 1; n <= deliveriesOf(r); ++n) {
            const std::string ball = std::to_string(n);
            ASSERT_EQ(r.running.size(), size_t(deliveriesOf(r)));
            const std::string runningLine = r.running[size_t(n - 1)];
            std::istringstream running(runningLine);
            std::string how;
            int runs = -1;
            running >> how >> runs;
            const std::vector<Leg> legs = legsOf(r["runs." + ball]);
            std::map<int, int> crossed;
            for (const Leg& l : legs) {
                SCOPED_TRACE("ball " + ball + " batter " + l.id + " run " + std::to_string(l.run));
                EXPECT_TRUE(std::isfinite(l.planned) && l.planned > 0.0) << r["runs." + ball];
                if (!l.crossed)
                    continue;
                crossed[l.run] += 1;
                // Past the line, on the side away from where he came.
                EXPECT_LT((l.crease - l.toZ) * (l.crease > 0 ? 1 : -1), 0.0) << r["runs." + ball];
                EXPECT_TRUE(l.joint == "LeftFoot" || l.joint == "RightFoot") << l.joint;
                EXPECT_GT(l.took, 1.0) << "a run in no time";
                EXPECT_LT(l.took, 3.0 * l.planned) << "a body far slower than the planner";
            }
            int made = 0;
            while (crossed[made + 1] == 2)
                ++made;
            if (how == "caught")
                EXPECT_EQ(runs, 0) << ball;
            else
                EXPECT_EQ(runs, made) << "ball " << ball << ": " << r["runs." + ball] << "\n" << runningLine;
            counted += runs > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(counted, 0) << "no runs were run";
}

// The run out is the judgement of where the batter's body was as the bails
// came off: given exactly when his leading foot was short of the popping
// crease he ran to then, and never otherwise; the wicket is broken only
// while a batter is short as the ball comes in.
TEST_F(HeadlessOver, ARunOutIsGivenOnlyWhenTheBodyWasShortAsTheBailsCameOff)
{
    int judged = 0, out = 0;
    // Seed 67's first ball: out, 0.7 m short; seed 11's fifth: home by 0.9 m.
    for (const OverResult* r : {&runOut(), &over("11"), &overWithARun(), &mainOver()}) {
        for (int n = 1; n <= deliveriesOf(*r); ++n) {
            const std::string ball = std::to_string(n);
            const std::string line = r->values.count("runout." + ball) ? (*r)["runout." + ball] : "missing";
            const bool givenOut = wordsOf((*r)["ball." + ball])["out"] == "run_out";
            if (line == "none") {
                EXPECT_FALSE(givenOut) << "a run out without the wicket broken, ball " << ball;
                continue;
            }
            ASSERT_NE(line, "missing") << ball;
            auto words = wordsOf(line);
            const double crease = std::stod(words["crease"]);
            const double footZ = pointOf(words["foot"]).second;
            const double short_ = std::stod(words["short"]);
            EXPECT_NEAR(short_, (crease - footZ) * (crease > 0 ? 1 : -1), 2e-4) << line;
            EXPECT_EQ(words["out"] == "1", short_ > 0.0) << line;
            EXPECT_EQ(givenOut, words["out"] == "1") << line << "\n" << (*r)["ball." + ball];
            EXPECT_TRUE(words["joint"] == "LeftFoot" || words["joint"] == "RightFoot") << line;
            ++judged;
            out += givenOut ? 1 : 0;
        }
    }
    EXPECT_GT(out, 0) << "no run out among the overs";
    EXPECT_GT(judged, out) << "no batter made his ground as the wicket was broken";
}

// Between overs the umpires change ends, walking to their new places through
// the movement controller, as bodies; the bowler starts no run-up before
// both stand at their places, and each walk ends where it was sent.
TEST_F(HeadlessOver, TheUmpiresStandAtTheirPlacesWhenTheBowlerStartsHisRunUp)
{
    const OverResult& r = twoOvers();
    ASSERT_GT(deliveriesOf(r), 6) << r.stderrText;
    int walked = 0;
    for (int n = 1; n <= deliveriesOf(r); ++n) {
        const std::string ball = std::to_string(n);
        std::istringstream at(r["umpiresat." + ball]);
        int umpires = 0;
        for (std::string word; at >> word; ++umpires) {
            const std::vector<std::string> part = partsOf(word);
            ASSERT_EQ(part.size(), 3u) << word;
            const auto body = pointOf(part[1]), place = pointOf(part[2]);
            EXPECT_LT(std::hypot(body.first - place.first, body.second - place.second), 0.3)
                << "ball " << ball << ": " << word;
        }
        EXPECT_EQ(umpires, 2) << r["umpiresat." + ball];
        std::istringstream walks(r["walks." + ball]);
        std::vector<std::pair<double, double>> froms, tos;
        for (std::string word; walks >> word;) {
            if (word == "none")
                continue;
            // name:from:to:stopped:planned:took
            const std::vector<std::string> part = partsOf(word);
            ASSERT_EQ(part.size(), 6u) << word;
            const auto from = pointOf(part[1]), to = pointOf(part[2]), stopped = pointOf(part[3]);
            EXPECT_LT(std::hypot(stopped.first - to.first, stopped.second - to.second), 0.3) << word;
            const double planned = std::stod(part[4]), took = std::stod(part[5]);
            const double metres = std::hypot(to.first - from.first, to.second - from.second);
            EXPECT_GT(planned, 0.0) << word;
            // At a walk: no faster than a jog over the distance, and about
            // as long as the planner says (its start and stop play longer).
            EXPECT_GT(took, metres / 3.0) << word;
            EXPECT_NEAR(took, planned, 1.5) << word;
            froms.push_back(from);
            tos.push_back(to);
            ++walked;
        }
        // Changing ends: each walks to where the other stood.
        if (froms.size() == 2) {
            for (int i = 0; i < 2; ++i)
                EXPECT_LT(std::hypot(froms[i].first - tos[1 - i].first, froms[i].second - tos[1 - i].second), 0.5)
                    << r["walks." + ball];
        }
    }
    EXPECT_EQ(walked, 2) << "both umpires walk once, at the change of ends";
}

using HeadlessOverOnWorkers = HeadlessOver;

// The knowledge jobs on four workers give the digests of one worker.
TEST_F(HeadlessOverOnWorkers, FourWorkersGiveTheDigestsOfOne)
{
    const OverResult& one = mainOver();
    const OverResult& four = over("21", 4);
    ASSERT_FALSE(one.digests.empty());
    ASSERT_FALSE(four.digests.empty());
    EXPECT_EQ(four["problems"], "0");
    EXPECT_EQ(one.digests[0], four.digests[0]);
    // The bodies' choices between balls, and the commands they played, as well.
    for (int i = 1; i <= deliveriesOf(one); ++i)
        for (const char* line : {"idles.", "emotions.", "bodysignals.", "played.", "runs.", "runout.", "umpiresat."})
            EXPECT_EQ(one[line + std::to_string(i)], four[line + std::to_string(i)]) << line << i;
}

using HeadlessInningsOnWorkers = HeadlessOver;

// The innings' configuration cut to three overs: a legal innings whose
// records agree, a digest after each over that is the one after its last
// delivery, a scorecard whose total is the score, and the same digests on
// one, two and four workers.
// Nine overs in all, a minute or more under the sanitizers: a slow test
// (tests/slow_tests.txt).
TEST_F(HeadlessInningsOnWorkers, ThreeOversGiveTheSameDigestsOnOneTwoAndFourWorkers)
{
    const OverResult& one = over("3", 1, 1, "", "", "3");
    EXPECT_EQ(one["problems"], "0");
    EXPECT_TRUE(one.problems.empty()) << one.problems.front();
    EXPECT_EQ(one["overs"], "3");
    ASSERT_EQ(one.digests.size(), 1u);
    const std::string legal = one["legal"];
    const bool allOut = one["score"].find("/10 ") != std::string::npos;
    EXPECT_TRUE(legal == "18" || allOut) << one["score"];
    const size_t overs = allOut ? one.overDigests.size() : 3u;
    ASSERT_EQ(one.overDigests.size(), overs) << "a digest after every over";
    ASSERT_FALSE(one.digests[0].empty());
    EXPECT_EQ(one.overDigests.back(), one.digests[0].back()) << "the last over's is the innings' last digest";
    for (size_t n = 0; n + 1 < one.overDigests.size(); ++n)
        EXPECT_NE(one.overDigests[n], one.overDigests[n + 1]) << "over " << n + 1;
    // The card: the total is the score, and two to five bowlers bowled.
    int bowlers = 0, batters = 0;
    std::string total;
    for (const std::string& line : one.card) {
        bowlers += line.rfind("card.bowl.", 0) == 0 ? 1 : 0;
        batters += line.rfind("card.bat.", 0) == 0 ? 1 : 0;
        if (line.rfind("card.total=", 0) == 0)
            total = line.substr(11);
    }
    EXPECT_EQ(total, one["score"]);
    EXPECT_GE(bowlers, 2);
    EXPECT_GE(batters, 2);
    for (int workers : {2, 4}) {
        const OverResult& other = over("3", workers, 1, "", "", "3");
        ASSERT_EQ(other.digests.size(), 1u) << workers;
        EXPECT_EQ(other.digests[0], one.digests[0]) << workers << " workers";
        EXPECT_EQ(other.overDigests, one.overDigests) << workers << " workers";
        EXPECT_EQ(other.card, one.card) << workers << " workers";
    }
}

using HeadlessOverDeathTest = HeadlessOver;

// A seed that is no number reaches the generator's constructor as nil.
TEST_F(HeadlessOverDeathTest, AHostileSeedIsALuaErrorThatEndsTheRunWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            applyTestConfiguration("headless_over", *options);
            if (initApp({{"overseed", "eleven"}, {"overresult", ""}}))
                tvtest::waitUntil([&] { return !app->tick(&keys); }, std::chrono::seconds(60));
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "Lua error: .*over_match\\.lua\\([0-9]+\\)");
}

} // namespace
