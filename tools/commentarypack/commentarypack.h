#pragma once
// The commentary bank packer: a readable JSON description of line groups
// into the bank layout CCommentaryLines reads (engine/sound/commentary).
//
//     {
//       "conditionMaps": [["rain", "wicket", "six"]],
//       "groups": [
//         {"name": "delivery", "conditionMap": 0, "lines": [
//           {"name": "wicket_rain", "historyTimeout": 30, "conditions": ["rain", "wicket"],
//            "fragments": [{"id": "frag_a", "delay": 0}, {"id": "frag_b", "delay": 250}]}
//         ]}
//       ]
//     }
//
// A line's stored id is the decimal MurmurHash2 of its name; its conditions
// are names of its group's condition map (at most 64 a map). Fragment ids
// are at most 13 characters; timeouts and delays fit 16 bits.
#include <cstdint>
#include <string>
#include <vector>

namespace commentarypack {

struct Fragment {
    std::string id;
    int32_t delay = 0;
};
struct Line {
    std::string name;
    int32_t historyTimeout = 0;
    std::vector<std::string> conditions;
    std::vector<Fragment> fragments;
};
struct Group {
    std::string name;
    int32_t conditionMap = 0;
    std::vector<Line> lines;
};
struct Bank {
    std::vector<std::vector<std::string>> conditionMaps;
    std::vector<Group> groups;
};

// False with an error naming the place for a description it cannot read.
bool parseBank(const std::string& json, Bank* bank, std::string* error);
// False with an error for a bank the layout cannot hold.
bool writeBank(const Bank& bank, std::vector<uint8_t>* image, std::string* error);
// Both, from text.
bool packBank(const std::string& json, std::vector<uint8_t>* image, std::string* error);
// Reads the description file and writes the bank to the output path.
bool packBankFile(const std::string& descriptionPath, const std::string& outputPath, std::string* error);

} // namespace commentarypack
