/*
 * Turns a JSON description into a binary bank in two steps: parseBank fills a Bank and checks its
 * shape, then writeBank checks the limits and cross-references and lays out the bytes. packBank
 * chains the two, and packBankFile adds reading and writing files. The image is one growing
 * vector: space for offsets is reserved first and filled in once the data they point to has a
 * position. The first failure stops the work and leaves its message in error.
 */
#include "tools/commentarypack/commentarypack.h"

#include "engine/core/text/paHash.h"
#include "platform/fs/file.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace commentarypack {

namespace {

// Each condition takes one bit of a line's 64-bit mask, so a map cannot hold more.
constexpr size_t kMaxConditions = 64;
// The id field's size in line and fragment records. An id must be shorter than this, so that a
// zero always follows it.
constexpr size_t kIdBytes = 14;

// A whole number in [low, high] under `key` of the object; absent gives
// the fallback.
bool readWhole(const cJSON* object, const char* key, int32_t low, int32_t high, int32_t fallback, int32_t* out,
               const std::string& where, std::string* error)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item) {
        *out = fallback;
        return true;
    }
    const double value = item->valuedouble;
    // The cast drops any fraction, so 2.5 becomes 2, differs from the value and is refused.
    if (!cJSON_IsNumber(item) || value != double(int64_t(value)) || value < low || value > high) {
        *error = where + ": \"" + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }
    *out = int32_t(value);
    return true;
}

bool readText(const cJSON* object, const char* key, std::string* out, const std::string& where, std::string* error)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    // cJSON_IsString is false for a null item too, so a missing key is an error here, while
    // readWhole and readTexts accept one.
    if (!cJSON_IsString(item)) {
        *error = where + ": \"" + key + "\" must be a text";
        return false;
    }
    *out = item->valuestring;
    return true;
}

// An array of texts under `key` (absent: empty).
bool readTexts(const cJSON* object, const char* key, std::vector<std::string>* out, const std::string& where,
               std::string* error)
{
    // Texts are appended to out, which callers pass in empty.
    const cJSON* array = object ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    if (!array)
        return true;
    if (!cJSON_IsArray(array)) {
        *error = where + ": \"" + key + "\" must be an array of texts";
        return false;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array)
    {
        if (!cJSON_IsString(item)) {
            *error = where + ": \"" + key + "\" must be an array of texts";
            return false;
        }
        out->push_back(item->valuestring);
    }
    return true;
}

bool parseLine(const cJSON* object, Line* line, const std::string& where, std::string* error)
{
    if (!cJSON_IsObject(object)) {
        *error = where + ": a line must be an object";
        return false;
    }
    // The timeout's range is that of the signed 16-bit field put16 later writes. Only the name is
    // required; the rest default to 0 or empty.
    if (!readText(object, "name", &line->name, where, error) ||
        !readWhole(object, "historyTimeout", -32768, 32767, 0, &line->historyTimeout, where, error) ||
        !readTexts(object, "conditions", &line->conditions, where, error))
        return false;
    const cJSON* fragments = cJSON_GetObjectItemCaseSensitive(object, "fragments");
    if (fragments && !cJSON_IsArray(fragments)) {
        *error = where + ": \"fragments\" must be an array";
        return false;
    }
    const cJSON* item = nullptr;
    // With no "fragments" key the pointer is null and the loop runs zero times, which gives a line
    // without fragments.
    cJSON_ArrayForEach(item, fragments)
    {
        const std::string at = where + " fragment " + std::to_string(line->fragments.size() + 1);
        if (!cJSON_IsObject(item)) {
            *error = at + ": a fragment must be an object";
            return false;
        }
        Fragment fragment;
        if (!readText(item, "id", &fragment.id, at, error) ||
            !readWhole(item, "delay", -32768, 32767, 0, &fragment.delay, at, error))
            return false;
        line->fragments.push_back(fragment);
    }
    return true;
}

// Overwrites bytes that must already exist; callers grow the image first. Shifting keeps the order
// little-endian on any host.
void put32(std::vector<uint8_t>* image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*image)[at + i] = uint8_t(value >> (8 * i));
}

// Going through uint32_t keeps the two's complement bits of a negative value: -2 is stored as FE
// FF.
void put16(std::vector<uint8_t>* image, size_t at, int32_t value)
{
    (*image)[at] = uint8_t(uint32_t(value));
    (*image)[at + 1] = uint8_t(uint32_t(value) >> 8);
}

// A count word, `count` reserved words and `count` name offsets (from the
// table's start) followed by the names; answers the table's offset.
size_t appendNameTable(std::vector<uint8_t>* image, const std::vector<std::string>& names)
{
    const size_t table = image->size();
    // Growing the vector zeroes the new bytes, which sets the reserved words. For "rain" and "six"
    // the fixed part is 4 + 16 = 20 bytes, so the stored offsets are 20 and 25 and the table ends
    // at 29. Nothing is padded, so whatever follows may start at an odd position.
    image->resize(table + 4 + 8 * names.size());
    put32(image, table, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        put32(image, table + 4 + 4 * names.size() + 4 * i, uint32_t(image->size() - table));
        image->insert(image->end(), names[i].begin(), names[i].end());
        image->push_back(0);
    }
    return table;
}

} // namespace

// Appends to bank, so the caller passes an empty one; after a failure it may hold the maps and
// groups read so far. Once the JSON tree exists, errors clear ok instead of returning, so that
// every path reaches cJSON_Delete.
bool parseBank(const std::string& json, Bank* bank, std::string* error)
{
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    if (!root) {
        *error = "not JSON";
        return false;
    }
    bool ok = cJSON_IsObject(root);
    if (!ok)
        *error = "the description must be an object";
    const cJSON* maps = ok ? cJSON_GetObjectItemCaseSensitive(root, "conditionMaps") : nullptr;
    if (ok && maps && !cJSON_IsArray(maps)) {
        *error = "\"conditionMaps\" must be an array of arrays of texts";
        ok = false;
    }
    const cJSON* item = nullptr;
    if (ok) {
        cJSON_ArrayForEach(item, maps)
        {
            std::vector<std::string> names;
            // Maps are numbered from 0 in messages because a group's conditionMap is such an
            // index; groups, lines and fragments are numbered from 1.
            const std::string where = "condition map " + std::to_string(bank->conditionMaps.size());
            if (!cJSON_IsArray(item)) {
                *error = where + ": must be an array of texts";
                ok = false;
                break;
            }
            const cJSON* name = nullptr;
            cJSON_ArrayForEach(name, item)
            {
                if (!cJSON_IsString(name)) {
                    *error = where + ": must be an array of texts";
                    ok = false;
                    break;
                }
                names.push_back(name->valuestring);
            }
            // The break above leaves only the inner loop; this one stops the outer loop before a
            // half-read map is stored.
            if (!ok)
                break;
            bank->conditionMaps.push_back(names);
        }
    }
    const cJSON* groups = ok ? cJSON_GetObjectItemCaseSensitive(root, "groups") : nullptr;
    if (ok && groups && !cJSON_IsArray(groups)) {
        *error = "\"groups\" must be an array";
        ok = false;
    }
    if (ok) {
        cJSON_ArrayForEach(item, groups)
        {
            const std::string where = "group " + std::to_string(bank->groups.size() + 1);
            Group group;
            if (!cJSON_IsObject(item)) {
                *error = where + ": a group must be an object";
                ok = false;
                break;
            }
            // Only the sign of the map index is checked here. Whether that map exists is left to
            // writeBank.
            if (!readText(item, "name", &group.name, where, error) ||
                !readWhole(item, "conditionMap", 0, 0x7fffffff, 0, &group.conditionMap, where, error)) {
                ok = false;
                break;
            }
            const cJSON* lines = cJSON_GetObjectItemCaseSensitive(item, "lines");
            if (lines && !cJSON_IsArray(lines)) {
                *error = where + ": \"lines\" must be an array";
                ok = false;
                break;
            }
            const cJSON* lineItem = nullptr;
            cJSON_ArrayForEach(lineItem, lines)
            {
                Line line;
                if (!parseLine(lineItem, &line, where + " line " + std::to_string(group.lines.size() + 1), error)) {
                    ok = false;
                    break;
                }
                group.lines.push_back(line);
            }
            if (!ok)
                break;
            bank->groups.push_back(group);
        }
    }
    // The names and ids were copied into std::string members, so nothing in bank points into the
    // tree being freed.
    cJSON_Delete(root);
    return ok;
}

bool writeBank(const Bank& bank, std::vector<uint8_t>* image, std::string* error)
{
    // Runs before the image is touched, so this failure leaves the caller's vector as it was.
    // Later failures leave a partial image.
    for (size_t m = 0; m < bank.conditionMaps.size(); ++m)
        if (bank.conditionMaps[m].size() > kMaxConditions) {
            *error = "condition map " + std::to_string(m) + " has more than 64 conditions";
            return false;
        }
    const size_t maps = bank.conditionMaps.size();
    // A 12-byte header (map count, offset of the group name table, offset of the group records),
    // then one offset per map. With two maps the first name table starts at 20.
    image->assign(12 + 4 * maps, 0);
    put32(image, 0, uint32_t(maps));
    // appendNameTable may move the vector's storage; put32 indexes through the vector pointer
    // after that call has returned, so the write lands in the current buffer.
    for (size_t m = 0; m < maps; ++m)
        put32(image, 12 + 4 * m, uint32_t(appendNameTable(image, bank.conditionMaps[m])));
    std::vector<std::string> names;
    for (const Group& group : bank.groups)
        names.push_back(group.name);
    put32(image, 4, uint32_t(appendNameTable(image, names)));
    const size_t records = image->size();
    put32(image, 8, uint32_t(records));
    // Reserves all the group records, 12 bytes each, so they stay contiguous while the lines are
    // appended behind them.
    image->resize(records + 12 * bank.groups.size());
    for (size_t g = 0; g < bank.groups.size(); ++g) {
        const Group& group = bank.groups[g];
        const std::string where = "group \"" + group.name + "\"";
        // With no maps at all the index is not checked: a group is then accepted as long as its
        // lines name no conditions.
        if (maps > 0 && size_t(group.conditionMap) >= maps) {
            *error = where + ": no condition map " + std::to_string(group.conditionMap);
            return false;
        }
        // The group's lines start at the current end of the image. A group without lines gets this
        // offset too, with a count of 0.
        put32(image, records + 12 * g, uint32_t(image->size()));
        put32(image, records + 12 * g + 4, uint32_t(group.lines.size()));
        put32(image, records + 12 * g + 8, uint32_t(group.conditionMap));
        for (const Line& line : group.lines) {
            const std::string at = where + " line \"" + line.name + "\"";
            uint64_t mask = 0;
            for (const std::string& condition : line.conditions) {
                // Indexing is in range here because the group's map index was checked above
                // whenever maps exist.
                const std::vector<std::string>* map = maps > 0 ? &bank.conditionMaps[size_t(group.conditionMap)] : nullptr;
                size_t j = 0;
                while (map && j < map->size() && (*map)[j] != condition)
                    ++j;
                if (!map || j == map->size()) {
                    *error = at + ": no condition \"" + condition + "\" in its group's map";
                    return false;
                }
                // A condition's position in the map is its bit. With the map rain, wicket, six, a
                // line naming wicket and six gets 2 + 4 = 6. Naming a condition twice changes
                // nothing, and a name repeated in the map resolves to its first position.
                mask |= uint64_t(1) << j;
            }
            if (line.fragments.size() > 32767) {
                *error = at + ": more than 32767 fragments";
                return false;
            }
            const size_t start = image->size();
            // 26 bytes are the id (14), timeout (2), mask (8) and fragment count (2); each
            // fragment adds an id (14) and a delay (2). A line with two fragments takes 58 bytes.
            // Records vary in size, so the next line is found only by walking past this one.
            image->resize(start + 26 + 16 * line.fragments.size(), 0);
            char id[16];
            // A 32-bit hash has at most 10 decimal digits, so it fits the 14-byte field, and the
            // zeroed bytes after it end the text.
            snprintf(id, sizeof id, "%u", unsigned(murmurHash2(line.name.data(), int32_t(line.name.size()))));
            memcpy(image->data() + start, id, strlen(id));
            put16(image, start + 14, line.historyTimeout);
            // The mask is stored as two words, low half first, so conditions 0 to 31 are in the
            // first.
            put32(image, start + 16, uint32_t(mask));
            put32(image, start + 20, uint32_t(mask >> 32));
            put16(image, start + 24, int32_t(line.fragments.size()));
            for (size_t k = 0; k < line.fragments.size(); ++k) {
                const Fragment& fragment = line.fragments[k];
                // A zero inside an id would end the stored text early. Parsed ids cannot contain
                // one, but a Bank built in code can.
                if (fragment.id.size() >= kIdBytes || fragment.id.find('\0') != std::string::npos) {
                    *error = at + ": fragment id \"" + fragment.id + "\" is longer than 13 characters";
                    return false;
                }
                const size_t where16 = start + 26 + 16 * k;
                memcpy(image->data() + where16, fragment.id.data(), fragment.id.size());
                put16(image, where16 + 14, fragment.delay);
            }
        }
    }
    // Keeps every stored offset within a positive signed 32-bit value.
    if (image->size() > 0x7fffffff) {
        *error = "the bank is larger than 2 GB";
        return false;
    }
    return true;
}

bool packBank(const std::string& json, std::vector<uint8_t>* image, std::string* error)
{
    Bank bank;
    // The && keeps writeBank from running on a description that failed to parse.
    return parseBank(json, &bank, error) && writeBank(bank, image, error);
}

bool packBankFile(const std::string& descriptionPath, const std::string& outputPath, std::string* error)
{
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in) {
        *error = "cannot read the description";
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> image;
    if (!packBank(text, &image, error))
        return false;
    // Reached only after packing succeeded, so a bad description leaves an existing output file
    // alone.
    if (!plat::writeWholeFile(outputPath.c_str(), image.data(), image.size())) {
        *error = "cannot write " + outputPath + ": " + plat::lastFileErrorText();
        return false;
    }
    return true;
}

} // namespace commentarypack
