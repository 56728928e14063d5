#pragma once
// The shader contract table (data/korvane/shaders/stage_contract.txt): every
// shader group the render stages look up by name, with the parameter names
// they look up in it. Test scenes make their groups from it (SceneKit's
// contractGroup), so a stage under test finds exactly the names the shipped
// shader files declare.
//
//   const tvtest::render::ContractGroup* g = tvtest::render::shaderContract().find("fx_trails_trail");
//   g->database, g->translucent, g->parameters[i].name / .kind ("float", "float4", "float4x4", "texture")
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tvtest::render {

struct ContractParameter {
    std::string name;
    std::string kind;
};

struct ContractGroup {
    std::string database;
    std::string name;
    bool translucent = false;
    std::vector<ContractParameter> parameters;

    const ContractParameter* parameter(const std::string& id) const
    {
        for (const ContractParameter& p : parameters)
            if (p.name == id)
                return &p;
        return nullptr;
    }
};

class ShaderContract {
public:
    // The table's groups in file order; empty (and `error` says why) when
    // the table cannot be read or a line is malformed.
    explicit ShaderContract(const std::string& path)
    {
        std::ifstream in(path);
        if (!in) {
            error = "cannot read " + path;
            return;
        }
        std::map<std::string, std::vector<ContractParameter>> sets;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::istringstream words(line);
            std::string word;
            if (!(words >> word) || word[0] == '#')
                continue;
            if (word == "set") {
                std::string name;
                words >> name;
                while (words >> word)
                    if (!addParameter(word, &sets[name], number))
                        return;
            } else if (word == "group") {
                ContractGroup group;
                words >> group.database >> group.name;
                while (words >> word) {
                    if (word == "translucent") {
                        group.translucent = true;
                    } else if (word[0] == '@') {
                        auto found = sets.find(word.substr(1));
                        if (found == sets.end()) {
                            fail(number, "unknown set " + word);
                            return;
                        }
                        group.parameters.insert(group.parameters.end(), found->second.begin(), found->second.end());
                    } else if (!addParameter(word, &group.parameters, number)) {
                        return;
                    }
                }
                if (group.name.empty()) {
                    fail(number, "a group without a name");
                    return;
                }
                groups.push_back(group);
            } else {
                fail(number, "unknown line kind " + word);
                return;
            }
        }
    }

    const ContractGroup* find(const std::string& name) const
    {
        for (const ContractGroup& g : groups)
            if (g.name == name)
                return &g;
        return nullptr;
    }

    std::vector<ContractGroup> groups;
    std::string error;

private:
    bool addParameter(const std::string& word, std::vector<ContractParameter>* out, int number)
    {
        const size_t colon = word.find(':');
        const std::string kind = colon == std::string::npos ? "" : word.substr(colon + 1);
        if (kind != "float" && kind != "float4" && kind != "float4x4" && kind != "texture") {
            fail(number, "parameter " + word + " needs a kind");
            return false;
        }
        out->push_back(ContractParameter{word.substr(0, colon), kind});
        return true;
    }
    void fail(int number, const std::string& why)
    {
        groups.clear();
        error = "stage_contract.txt:" + std::to_string(number) + ": " + why;
    }
};

// The repository's table, read once.
inline const ShaderContract& shaderContract()
{
    static const ShaderContract table(TV_TEST_SUPPORT_DIR "/../../data/korvane/shaders/stage_contract.txt");
    return table;
}

} // namespace tvtest::render
