/*
 * Turns the text description into a binary sequencer image in two stages. parse reads the
 * statements into a Description and settles the offsets and the block size; packSequencer then
 * writes header, strings, layout, clip records and clip table, in that order. Places known only
 * later are written as zero and set once the part they point to begins. Strings ties the parts
 * together: names are gathered before anything is written, and the later parts refer to them by
 * index. packSequencerFile wraps this with reading and writing files.
 */
#include "tools/seqpack/seqpack.h"

#include "platform/fs/file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

namespace seqpack {

namespace {

// These five words fill bytes 0 to 19, which puts the three part offsets at 20, 24 and 28, the
// places packSequencer sets. A change in their number moves those places too.
constexpr uint32_t kHeader[5] = {0x8822CC99u, 0x33EE44AAu, 1, 4, 3};
// The two marks frame a channel record: one before its string index, one after its last key.
constexpr uint32_t kChannelStart = 0x12345678u;
constexpr uint32_t kChannelEnd = 0x98765432u;

// The slot counts 4-byte words in the 48-byte transform block. Words 3, 7 and 11 have no suffix,
// so a channel can reach them only with "@n".
struct Suffix {
    const char* text;
    uint32_t slot;
};
constexpr Suffix kSuffixes[9] = {{".translateX", 0}, {".translateY", 1}, {".translateZ", 2},
                                 {".rotateX", 4},    {".rotateY", 5},    {".rotateZ", 6},
                                 {".scaleX", 8},     {".scaleY", 9},     {".scaleZ", 10}};

struct Entry {
    std::string name;
    uint32_t offset;
};
struct Channel {
    std::string name;
    uint32_t offset;
    std::vector<std::pair<float, float>> keys;
};
struct Clip {
    std::string name;
    uint32_t length;
    std::vector<Channel> channels;
};

// sizeGiven is kept apart from size because "size 0" is a valid statement and must not be mistaken
// for a missing one.
struct Description {
    std::vector<Entry> groups[3]; // transforms, second group, third group
    bool sizeGiven = false;
    uint32_t size = 0;
    std::vector<Clip> clips;
};

class Strings {
public:
    // Adds the text if it is new. The index is its place in m_texts, which is also its place in
    // the file, so the vector may only grow at the end.
    uint32_t index(const std::string& text)
    {
        const auto found = m_indices.find(text);
        if (found != m_indices.end())
            return found->second;
        m_texts.push_back(text);
        return m_indices[text] = uint32_t(m_texts.size() - 1);
    }
    const std::vector<std::string>& texts() const { return m_texts; }

private:
    std::map<std::string, uint32_t> m_indices;
    std::vector<std::string> m_texts;
};

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void word(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void real(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    // Copies the bit pattern, not the number: 1.0f goes out as the word 0x3F800000.
    std::memcpy(&bits, &value, 4);
    word(out, bits);
}

// Overwrites four bytes that must already exist; it does not grow the buffer.
void setWord(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

bool number(const std::string& token, double* value)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    *value = std::strtod(token.c_str(), &end);
    // The number must use up the whole token, so "1.5x" is refused while "1e3" passes.
    return end && *end == 0;
}

bool whole(const std::string& token, uint32_t* value)
{
    double d;
    // The range is tested before the conversion back and forth that finds fractions. "12.0" passes
    // as 12; "1.5" and "-4" fail.
    if (!number(token, &d) || d < 0 || d > 4294967295.0 || d != double(uint64_t(d)))
        return false;
    *value = uint32_t(d);
    return true;
}

// With duplicate names the first entry wins. The pointer is good only until the group gets another
// entry.
const Entry* findEntry(const Description& d, int group, const std::string& name)
{
    for (const Entry& entry : d.groups[group])
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// The channel's offset from the layout: an entry of its own name, else a slot
// of its object's transform block.
bool channelOffset(const Description& d, const std::string& name, uint32_t* offset)
{
    // An exact name goes before a suffix, and the second group before the third. An entry called
    // "bat.scaleX" thus hides that slot of the transform "bat".
    for (int group = 1; group < 3; ++group)
        if (const Entry* entry = findEntry(d, group, name)) {
            *offset = entry->offset;
            return true;
        }
    for (const Suffix& suffix : kSuffixes) {
        const size_t length = std::strlen(suffix.text);
        // The <= also turns away a name that is nothing but a suffix, which would leave no object
        // name.
        if (name.size() <= length || name.compare(name.size() - length, length, suffix.text) != 0)
            continue;
        if (const Entry* entry = findEntry(d, 0, name.substr(0, name.size() - length))) {
            *offset = entry->offset + 4 * suffix.slot;
            // With "bat" at 16, "bat.rotateY" has slot 5 and lands at 16 + 4 * 5 = 36.
            return true;
        }
    }
    return false;
}

// Reads the lines once, from top to bottom, so a layout entry must stand above the channels that
// are placed by it. It stops at the first error, leaving the Description partly filled.
bool parse(const std::string& text, Description* d, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    uint32_t nextOffset = 0;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        const size_t hash = line.find('#');
        std::istringstream in(hash == std::string::npos ? line : line.substr(0, hash));
        std::vector<std::string> tokens{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        if (tokens.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::string& verb = tokens[0];
        // An "@n" after the name gives the offset.
        uint32_t at = 0;
        // A lone "@" does not count as an offset and stays an ordinary token, which the statements
        // below then refuse.
        const bool explicitOffset = tokens.size() > 2 && tokens[2].size() > 1 && tokens[2][0] == '@';
        if (explicitOffset && !whole(tokens[2].substr(1), &at)) {
            *error = where + "\"" + tokens[2] + "\" is not an offset";
            return false;
        }
        if (verb == "transform" || verb == "second" || verb == "third") {
            if (tokens.size() != (explicitOffset ? 3u : 2u)) {
                *error = where + verb + " takes a name and an optional @offset";
                return false;
            }
            const int group = verb == "transform" ? 0 : verb == "second" ? 1 : 2;
            if (!explicitOffset)
                at = nextOffset;
            d->groups[group].push_back(Entry{tokens[1], at});
            // The next free offset follows the entry just read, even one placed by hand. A
            // transform at 0 leads to 48 and a float there to 52, but a float at "@16" sets it
            // back to 20.
            nextOffset = at + (group == 0 ? 48 : 4);
        } else if (verb == "size") {
            if (tokens.size() != 2 || !whole(tokens[1], &d->size)) {
                *error = where + "size takes a byte count";
                return false;
            }
            d->sizeGiven = true;
        } else if (verb == "clip") {
            uint32_t length = 0;
            if (tokens.size() != 3 || !whole(tokens[2], &length)) {
                *error = where + "clip takes a name and a length";
                return false;
            }
            d->clips.push_back(Clip{tokens[1], length, {}});
        } else if (verb == "channel") {
            if (d->clips.empty() || tokens.size() < 2) {
                *error = where + "a channel needs a name and a clip above it";
                return false;
            }
            Channel channel{tokens[1], at, {}};
            // An explicit offset skips the lookup, so such a channel needs no layout entry at all.
            if (!explicitOffset && !channelOffset(*d, channel.name, &channel.offset)) {
                *error = where + "no layout entry for the channel \"" + channel.name + "\"";
                return false;
            }
            const size_t first = explicitOffset ? 3 : 2;
            // No keys at all is an even count and gives an empty channel.
            if ((tokens.size() - first) % 2 != 0) {
                *error = where + "keys come in pairs: time value";
                return false;
            }
            for (size_t k = first; k < tokens.size(); k += 2) {
                double t, v;
                if (!number(tokens[k], &t) || !number(tokens[k + 1], &v)) {
                    *error = where + "\"" + tokens[k] + " " + tokens[k + 1] + "\" is not a key";
                    return false;
                }
                // The times are compared as the floats that get stored, so doubles that round to
                // the same float count as equal. Equal times are allowed.
                if (!channel.keys.empty() && float(t) < channel.keys.back().first) {
                    *error = where + "key times must not go down";
                    return false;
                }
                channel.keys.emplace_back(float(t), float(v));
            }
            d->clips.back().channels.push_back(std::move(channel));
        } else {
            *error = where + "unknown statement \"" + verb + "\"";
            return false;
        }
    }
    if (!d->sizeGiven) {
        uint32_t end = 0;
        for (int group = 0; group < 3; ++group)
            for (const Entry& entry : d->groups[group])
                end = std::max(end, entry.offset + (group == 0 ? 48u : 4u));
        // Channels count as well, because an "@n" can point beyond the last entry. An end of 56
        // rounds up to (56 + 15) & ~15 = 64, and an end of 64 stays.
        for (const Clip& clip : d->clips)
            for (const Channel& channel : clip.channels)
                end = std::max(end, channel.offset + 4u);
        d->size = (end + 15u) & ~15u;
    }
    return true;
}

} // namespace

// The image is left as it was when parsing fails; otherwise its old content is replaced.
bool packSequencer(const std::string& description, std::vector<uint8_t>* image, std::string* error)
{
    Description d;
    if (!parse(description, &d, error))
        return false;
    // The string table is written first, so it must be complete by then. The later index calls
    // only look up names added here; a new one would get an index the written table does not hold.
    Strings strings;
    for (const auto& group : d.groups)
        for (const Entry& entry : group)
            strings.index(entry.name);
    for (const Clip& clip : d.clips) {
        strings.index(clip.name);
        for (const Channel& channel : clip.channels)
            strings.index(channel.name);
    }

    std::vector<uint8_t>& out = *image;
    out.clear();
    for (uint32_t w : kHeader)
        word(out, w);
    for (int i = 0; i < 3; ++i)
        word(out, 0); // the three offsets, set below
    // Five header words and three offsets take 32 bytes, so the string part starts at 32.
    setWord(out, 20, uint32_t(out.size()));
    word(out, uint32_t(strings.texts().size()));
    for (const std::string& text : strings.texts())
        out.insert(out.end(), text.c_str(), text.c_str() + text.size() + 1);
    // The texts, each with its closing zero, can end anywhere, and the words after them start at a
    // multiple of 4. "bat" and "bat.glow" end at 36 + 4 + 9 = 49 and are padded to 52.
    while (out.size() % 4)
        out.push_back(0);

    setWord(out, 24, uint32_t(out.size()));
    word(out, d.size);
    for (const auto& group : d.groups)
        word(out, uint32_t(group.size()));
    for (const auto& group : d.groups)
        for (const Entry& entry : group) {
            word(out, strings.index(entry.name));
            word(out, entry.offset);
        }

    std::vector<uint32_t> records;
    for (const Clip& clip : d.clips) {
        // Remembers where the clip starts, since the table that needs it comes after the records.
        records.push_back(uint32_t(out.size()));
        word(out, uint32_t(clip.channels.size()));
        word(out, clip.length);
        word(out, 0);
        word(out, 0);
        // A channel takes four words, two more for a key and the end mark: 36 bytes with two keys.
        for (const Channel& channel : clip.channels) {
            word(out, kChannelStart);
            word(out, strings.index(channel.name));
            word(out, channel.offset);
            word(out, uint32_t(channel.keys.size()));
            for (const auto& [time, value] : channel.keys) {
                real(out, time);
                real(out, value);
            }
            word(out, kChannelEnd);
        }
    }
    setWord(out, 28, uint32_t(out.size()));
    word(out, uint32_t(d.clips.size()));
    // records runs parallel to d.clips, so index c pairs a clip's name with its own start.
    for (size_t c = 0; c < d.clips.size(); ++c) {
        word(out, strings.index(d.clips[c].name));
        word(out, records[c]);
    }
    return true;
}

bool packSequencerFile(const std::string& descriptionPath, const std::string& outputPath, std::string* error)
{
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in) {
        *error = "cannot read the description";
        return false;
    }
    // The file is read as binary, so line ends may keep a carriage return; parse drops it as white
    // space.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> image;
    // The output is not touched until the whole image has been built, so a bad description leaves
    // an existing file alone.
    if (!packSequencer(text, &image, error))
        return false;
    if (!plat::writeWholeFile(outputPath.c_str(), image.data(), image.size())) {
        *error = "cannot write " + outputPath + ": " + plat::lastFileErrorText();
        return false;
    }
    return true;
}

} // namespace seqpack
