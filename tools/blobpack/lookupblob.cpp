/*
 * Turns a line-based text description into a lookup blob in two stages. parseDescription fills a
 * Description in which names and cell arrays run parallel, one dense array for a name;
 * writeDescription lays those arrays out behind a header of byte offsets. Parsing works on a local
 * Description that reaches the caller only on success. The writer takes the arrays as parallel and
 * full-sized, which is how the parser leaves them.
 */
#include "tools/blobpack/lookupblob.h"

#include "tools/blobpack/animblob.h"

#include <cstring>
#include <sstream>

namespace lookupblob {

namespace {

// Has to stay kSide squared: cells are addressed as row * kSide + column, so row 5, column 5 is
// cell 35.
constexpr int32_t kCells = 36;
constexpr int32_t kSide = 6;
constexpr int32_t kAngles = 6; // early, ideal and late windows
constexpr int32_t kMaxShots = 127;

void putWord(std::vector<uint8_t>* bytes, size_t at, uint32_t value)
{
    // A word beyond the end grows the buffer with zeros; one inside it is patched in place.
    if (bytes->size() < at + 4)
        bytes->resize(at + 4, 0);
    memcpy(bytes->data() + at, &value, 4);
}

// "3" or "1-4", each within the grid's side.
bool parseSpan(const std::string& text, int32_t* first, int32_t* last)
{
    std::istringstream in(text);
    char dash = 0;
    if (!(in >> *first))
        return false;
    *last = *first;
    // For "3" nothing follows, so reading the dash fails and last keeps the copy of first. For
    // "1-4" the number read stops at the dash and 4 replaces the copy.
    if (in >> dash && (dash != '-' || !(in >> *last)))
        return false;
    std::string rest;
    // Refuses leftovers such as "1-4x", reversed ranges such as "4-1", and "0-6", whose end is
    // outside the grid.
    return !(in >> rest) && *first >= 0 && *first <= *last && *last < kSide;
}

// "early A B ideal A B late A B" into the six angles.
bool parseWindows(std::istringstream& in, int32_t angles[kAngles])
{
    static const char* const kWindows[] = {"early", "ideal", "late"};
    for (int32_t w = 0; w < 3; ++w) {
        std::string word;
        // The words have to come in this order. Window w fills slots 2w and 2w + 1, so the ideal
        // window lands in slots 2 and 3; writeDescription relies on slot 2.
        if (!(in >> word) || word != kWindows[w] || !(in >> angles[2 * w] >> angles[2 * w + 1]))
            return false;
        for (int32_t k = 0; k < 2; ++k)
            if (angles[2 * w + k] < -1 || angles[2 * w + k] >= 360)
                return false;
    }
    std::string rest;
    return !(in >> rest);
}

bool hasName(const Description& d, const std::string& name)
{
    for (const std::string& n : d.names)
        if (n == name)
            return true;
    return false;
}

} // namespace

bool parseDescription(const std::string& text, Description* out, std::string* error)
{
    Description d;
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    auto fail = [&](const char* why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut off before the line is split into words, so a name cannot contain
        // '#'.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        std::string name, rest;
        // The first statement that is not blank fixes the kind, and the kind decides which words
        // are known from then on. A second "shots" line ends up as an unknown statement.
        if (d.kind == Description::None) {
            if (word == "shots")
                d.kind = Description::Shots;
            else if (word == "values")
                d.kind = Description::Values;
            else
                return fail("the first statement is \"shots\" or \"values\"");
            if (in >> rest)
                return fail("the kind takes no arguments");
        } else if (word == (d.kind == Description::Shots ? "shot" : "record")) {
            if (!(in >> name) || (in >> rest))
                return fail("a record takes one name");
            if (hasName(d, name))
                return fail("a name given twice");
            if (d.kind == Description::Shots && int32_t(d.names.size()) == kMaxShots)
                return fail("more shots than a shot lookup names");
            // The name and its cell array are added together, so index i means the same record in
            // both. A new shot starts with 216 angles of -1, which is no window anywhere.
            d.names.push_back(name);
            if (d.kind == Description::Shots)
                d.shotAreas.emplace_back(size_t(kCells * kAngles), -1);
            else
                d.values.emplace_back(size_t(kCells), 0.0f);
        } else if (word == "area" && d.kind == Description::Shots) {
            if (d.names.empty())
                return fail("an area before its shot");
            std::string rows, columns;
            int32_t r0, r1, c0, c1, angles[kAngles];
            if (!(in >> rows >> columns) || !parseSpan(rows, &r0, &r1) || !parseSpan(columns, &c0, &c1))
                return fail("an area names its rows and columns, 0 to 5 or a range such as 1-4");
            if (!parseWindows(in, angles))
                return fail("an area gives early A B ideal A B late A B, angles -1 to 359");
            // Applies to the shot named last. Rows 1-2 with column 3 are cells 9 and 15, whose six
            // angles start at indices 54 and 90; copying over them is what lets a later area win.
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c)
                    memcpy(&d.shotAreas.back()[size_t((r * kSide + c) * kAngles)], angles, sizeof angles);
        } else if (word == "row" && d.kind == Description::Values) {
            if (d.values.empty())
                return fail("a row before its record");
            int32_t row = -1;
            float v[kSide];
            if (!(in >> row) || row < 0 || row >= kSide)
                return fail("a row's index is 0 to 5");
            for (float& x : v)
                if (!(in >> x))
                    return fail("a row holds six numbers");
            if (in >> rest)
                return fail("a row holds six numbers");
            // Row 2 fills numbers 12 to 17 of the latest record; giving the row again replaces
            // them.
            memcpy(&d.values.back()[size_t(row * kSide)], v, sizeof v);
        } else {
            return fail("an unknown statement");
        }
    }
    if (d.kind == Description::None || d.names.empty())
        return fail("no records");
    *out = std::move(d);
    return true;
}

std::vector<uint8_t> writeDescription(const Description& d)
{
    const bool shots = d.kind == Description::Shots;
    const size_t count = d.names.size();
    // The header is counted in words. A shot blob reserves five words and 127 record offsets, 132
    // in all, so its 36 cell offsets start at byte 528 however many shots there are. A value blob
    // has just as many offsets as records: three records make 32 bytes.
    std::vector<uint8_t> bytes(4 * (shots ? 132 + kCells : 5 + count), 0);
    const std::vector<uint8_t> names = animblob::writeStringTable(d.names);
    putWord(&bytes, 8, uint32_t(bytes.size()));
    bytes.insert(bytes.end(), names.begin(), names.end());
    // The names have been appended by now, so this is the offset just behind them, where the first
    // record begins.
    putWord(&bytes, 12, uint32_t(bytes.size()));
    putWord(&bytes, 16, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        // The offset has to be taken before the resize below, while the end of the buffer is still
        // the start of this record.
        putWord(&bytes, 20 + 4 * i, uint32_t(bytes.size()));
        const size_t at = bytes.size();
        if (shots) {
            bytes.resize(at + 4 * kCells * kAngles);
            memcpy(bytes.data() + at, d.shotAreas[i].data(), 4 * kCells * kAngles);
        } else {
            bytes.resize(at + 4 * kCells);
            memcpy(bytes.data() + at, d.values[i].data(), 4 * kCells);
        }
    }
    if (shots)
        for (int32_t g = 0; g < kCells; ++g) {
            std::vector<std::string> valid;
            // A shot counts as valid in cell g when the first angle of its ideal window, slot 2,
            // is not -1. The names keep the order of the shots, and a cell without valid shots
            // still gets a table, made from an empty list.
            for (size_t i = 0; i < count; ++i)
                if (d.shotAreas[i][size_t(g * kAngles + 2)] != -1)
                    valid.push_back(d.names[i]);
            const std::vector<uint8_t> table = animblob::writeStringTable(valid);
            putWord(&bytes, 4 * (132 + size_t(g)), uint32_t(bytes.size()));
            bytes.insert(bytes.end(), table.begin(), table.end());
        }
    return bytes;
}

} // namespace lookupblob
