// The rule dictionary's id reader over a full 32-name dictionary, the eight
// keys the knowledge jobs read in turn, beside absl::flat_hash_map<std::string,
// double> holding the same names (looked up through a string view, no copy).
#include "game/rules/format/CRuleDict.h"
#include "tools/bench/peer_bench.h"

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

const char* const kReadKeys[8] = {"strikerId", "nonStrikerId", "bowlerId",     "keeperId",
                                  "outId",     "throwToId",    "fieldingSide", "rulesBallAuthority"};
const char* const kOtherKeys[24] = {
    "injuredFielderId", "captainWithCallId", "outType",        "strikerEnd",     "umpireSignal",
    "battingActive",    "fieldingActive",    "ballIsDead",     "netBattingActive", "shouldAppeal",
    "newBallTaken",     "throwTargetReady",  "forceIdleDebug", "deliveryGuid",   "wicketKeeperUp",
    "lastRunOutEnd",    "overthrowCount",    "freeHit",        "powerplay",      "reviewPending",
    "batsmenCrossed",   "shortRun",          "deadBallReason", "ballsThisOver"};

CRuleDict fullDictionary()
{
    CRuleDict dict;
    for (int i = 0; i < 8; ++i)
        dict.set(kReadKeys[i], CRuleValue::number(i + 1));
    for (int i = 0; i < 24; ++i)
        dict.set(kOtherKeys[i], CRuleValue::boolean(i % 2 == 0));
    return dict;
}

void projectGetId(benchmark::State& state)
{
    const CRuleDict dict = fullDictionary();
    unsigned i = 0;
    for (auto _ : state) {
        uint8_t id = CRuleDict::kNoId;
        dict.getId(kReadKeys[i++ & 7], &id);
        benchmark::DoNotOptimize(id);
    }
}

void abslGetId(benchmark::State& state)
{
    absl::flat_hash_map<std::string, double> map;
    for (int i = 0; i < 8; ++i)
        map[kReadKeys[i]] = i + 1;
    for (int i = 0; i < 24; ++i)
        map[kOtherKeys[i]] = i % 2;
    unsigned i = 0;
    for (auto _ : state) {
        uint8_t id = CRuleDict::kNoId;
        auto it = map.find(absl::string_view(kReadKeys[i++ & 7]));
        if (it != map.end() && std::isfinite(it->second)) {
            const double t = std::trunc(it->second);
            id = t < 0.0 || t > 2147483647.0 ? CRuleDict::kNoId : uint8_t(int64_t(t) & 0xFF);
        }
        benchmark::DoNotOptimize(id);
    }
}

} // namespace

BENCHMARK(projectGetId)->Name("ruledict_getid_32/project");
BENCHMARK(abslGetId)->Name("ruledict_getid_32/absl");
PEER_AIM("ruledict_getid_32", "absl", 2.0);
