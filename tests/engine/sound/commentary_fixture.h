#pragma once
// Commentary banks for tests: packed from JSON by the bank packer and loaded
// through a commentary manager over an in-memory blob source, whose reads
// complete after the polls the test asks for.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/text/paHash.h"
#include "engine/sound/commentary/CCommentaryLines.h"
#include "tests/support/fake_blob_source.h"
#include "tools/commentarypack/commentarypack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace commentarytest {

inline std::vector<uint8_t> pack(const std::string& json)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(commentarypack::packBank(json, &image, &error)) << error;
    return image;
}

// The id text a line of that name is stored under.
inline std::string lineId(const char* name)
{
    char text[16];
    snprintf(text, sizeof text, "%u", unsigned(murmurHash2(name, int32_t(strlen(name)))));
    return text;
}

// Groups "delivery" (map 0: rain, wicket, six) and "crowd" (map 1: noise),
// four lines, the last of "delivery" needing nothing.
inline const char* kBankJson = R"json({
  "conditionMaps": [["rain", "wicket", "six"], ["noise"]],
  "groups": [
    {"name": "delivery", "conditionMap": 0, "lines": [
      {"name": "wicket_rain", "historyTimeout": 30, "conditions": ["rain", "wicket"],
       "fragments": [{"id": "frag_a", "delay": 0}, {"id": "frag_b", "delay": 250}]},
      {"name": "six_hit", "historyTimeout": 12, "conditions": ["six"],
       "fragments": [{"id": "six_1", "delay": 5}]},
      {"name": "anything", "historyTimeout": 4, "fragments": [{"id": "filler", "delay": -3}]}
    ]},
    {"name": "crowd", "conditionMap": 1, "lines": [
      {"name": "roar", "historyTimeout": 7, "conditions": ["noise"], "fragments": []}
    ]}
  ]
})json";

class Banks {
public:
    Banks() { manager.setObjectFactory(&CCommentaryLines::create); }

    void add(const std::string& name, std::vector<uint8_t> bytes, int pollsInFlight = 0)
    {
        source.add(name, {std::move(bytes), {}, pollsInFlight});
    }
    // Runs the manager's pump until nothing is pending (bounded).
    void pump()
    {
        for (int round = 0; round < 100 && manager.getPendingCount() > 0; ++round)
            manager.update();
        ASSERT_EQ(manager.getPendingCount(), 0);
    }
    CCommentaryLines* loadNow(const std::string& name)
    {
        CCommentaryLines* bank = static_cast<CCommentaryLines*>(manager.load(name.c_str()));
        pump();
        return bank;
    }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    CCommentaryManager manager{&source, &notifier};
};

} // namespace commentarytest
