/*
 * Turns a line-based text description into one of three binary animation blobs: a clip set, a
 * table of units or a table of motions. parseDescription feeds each line's words to Parser, which
 * fills a Description, and writeDescription hands that to the writer for its kind. Statements
 * attach to the clip, channel or unit most recently opened, so their order in the text matters.
 * The writers append to one growing byte vector, leave zeroed slots for offsets not yet known and
 * patch them once the target's position is fixed. Names are stored as hashes or as indices into
 * string tables.
 */
#include "tools/blobpack/animblob.h"

#include "engine/animation/blob/paPackedVec3.h"
#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paHash.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace animblob {

namespace {

// Overwrites bytes that must already exist; nothing checks the range. The type argument decides
// how many bytes are written, which is why callers spell it out, and the bytes go out in the
// host's order.
template <class T>
void put(std::vector<uint8_t>* out, size_t at, T value)
{
    std::memcpy(out->data() + at, &value, sizeof value);
}

// May reallocate the vector, so the writers remember positions as offsets from its start and never
// as pointers.
template <class T>
void append(std::vector<uint8_t>* out, T value)
{
    out->resize(out->size() + sizeof value);
    put(out, out->size() - sizeof value, value);
}

void appendText(std::vector<uint8_t>* out, const std::string& text)
{
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
}

// Pads with zeros to a multiple of four counted from the start of the vector: 13 bytes become 16,
// and 12 stay 12. A part built in its own vector stays aligned only if it is inserted at an
// aligned position.
void alignTo4(std::vector<uint8_t>* out)
{
    while (out->size() % 4)
        out->push_back(0);
}

} // namespace

// Layout: a 24-byte header, one name hash a unit, one record offset a unit, the records, the unit
// names, then the clip table. The header's offsets and the record offsets count from the start of
// the blob, but a name's offset counts from its own record. Hashes, offsets and records all follow
// the order of units, so one index serves all three.
std::vector<uint8_t> writeUnits(const std::vector<Unit>& units)
{
    const uint32_t count = uint32_t(units.size());
    std::vector<uint8_t> out(24, 0);
    put<int32_t>(&out, 4, int32_t(count));
    put<uint32_t>(&out, 8, uint32_t(out.size()));
    for (const Unit& unit : units)
        append<uint32_t>(&out, fnv1aHashLower(unit.name.c_str()));
    const size_t offsets = out.size();
    put<uint32_t>(&out, 12, uint32_t(offsets));
    // The slots are reserved before any record is written because records vary in length: 8 bytes
    // plus 16 for each entry.
    out.resize(out.size() + 4 * count, 0);
    std::vector<size_t> records;
    for (uint32_t u = 0; u < count; ++u) {
        const Unit& unit = units[u];
        const size_t record = out.size();
        records.push_back(record);
        put<uint32_t>(&out, offsets + 4 * u, uint32_t(record));
        append<int32_t>(&out, 0); // the name's offset, below
        append<int32_t>(&out, int32_t(unit.entries.size()));
        for (const UnitEntry& e : unit.entries) {
            append<uint32_t>(&out, fnv1aHashLower(e.clip.c_str()));
            append<int16_t>(&out, e.keyValue);
            append<uint8_t>(&out, 0);
            append<int8_t>(&out, e.tagA);
            append<int8_t>(&out, e.tagB);
            append<uint8_t>(&out, e.speed);
            append<int16_t>(&out, e.motionIndex);
            append<float>(&out, e.value);
        }
    }
    for (uint32_t u = 0; u < count; ++u) {
        // The names come after all the records, so their offsets are known only now. With one unit
        // of one entry the record starts at 24 + 4 + 4 = 32 and ends at 56, so the name's offset
        // is 56 - 32 = 24.
        put<int32_t>(&out, records[u], int32_t(out.size() - records[u]));
        appendText(&out, units[u].name);
    }
    alignTo4(&out);
    // Each distinct clip name is listed once, in order of first use and compared by its exact
    // text. Entries without a clip, as the member statement makes them, add nothing here, though
    // their record still carries the hash of an empty string.
    std::vector<std::string> clips;
    for (const Unit& unit : units)
        for (const UnitEntry& e : unit.entries) {
            bool known = false;
            for (const std::string& c : clips)
                known = known || c == e.clip;
            if (!known && !e.clip.empty())
                clips.push_back(e.clip);
        }
    const size_t table = out.size();
    put<uint32_t>(&out, 20, uint32_t(table));
    append<int32_t>(&out, int32_t(clips.size()));
    const size_t pairs = out.size();
    // All the pairs of hash and text offset are reserved first, so the texts can follow the array
    // and each pair is filled in as its text lands. These text offsets count from the start of the
    // blob.
    out.resize(out.size() + 8 * clips.size(), 0);
    for (size_t i = 0; i < clips.size(); ++i) {
        put<uint32_t>(&out, pairs + 8 * i, fnv1aHashLower(clips[i].c_str()));
        put<uint32_t>(&out, pairs + 8 * i + 4, uint32_t(out.size()));
        appendText(&out, clips[i]);
    }
    alignTo4(&out);
    return out;
}

// Layout: a 28-byte header, a 24-byte record for each motion, then the clip hashes in the same
// order. Two motions put the hashes at 28 + 48 = 76 and the end at 84, which the header also
// stores.
std::vector<uint8_t> writeMotionSet(const std::vector<Motion>& motions)
{
    const uint32_t count = uint32_t(motions.size());
    std::vector<uint8_t> out(28, 0);
    put<int32_t>(&out, 4, int32_t(count));
    put<uint32_t>(&out, 8, uint32_t(out.size()));
    for (const Motion& m : motions) {
        append<float>(&out, m.endMovementX);
        append<float>(&out, m.endMovementZ);
        append<uint16_t>(&out, m.entrySpeed);
        append<uint8_t>(&out, m.exitFrame);
        append<uint8_t>(&out, 0);
        append<float>(&out, m.outVelocityX);
        append<float>(&out, m.outVelocityZ);
        append<uint16_t>(&out, m.endFacing);
        append<uint8_t>(&out, m.frames);
        append<uint8_t>(&out, m.flags);
    }
    put<uint32_t>(&out, 20, uint32_t(out.size()));
    for (const Motion& m : motions)
        append<uint32_t>(&out, fnv1aHashLower(m.clip.c_str()));
    put<uint32_t>(&out, 24, uint32_t(out.size()));
    return out;
}

// A self-contained table: count, hashes, 16-bit offsets, texts. The offsets count from the table's
// own start, so it can be inserted anywhere aligned to four, but every text must start below
// 65,536. For "a" and "bc" the texts start at 4 + 8 + 4 = 16 and 18, and the end at 21 is padded
// to 24.
std::vector<uint8_t> writeStringTable(const std::vector<std::string>& texts)
{
    const uint32_t count = uint32_t(texts.size());
    std::vector<uint8_t> out;
    append<int32_t>(&out, int32_t(count));
    for (const std::string& t : texts)
        append<uint32_t>(&out, fnv1aHash(t.c_str()));
    const size_t offsets = out.size();
    out.resize(out.size() + 2 * count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        put<uint16_t>(&out, offsets + 2 * i, uint16_t(out.size()));
        appendText(&out, texts[i]);
    }
    alignTo4(&out);
    return out;
}

namespace {

// Finds a name by exact match. When it is absent, the name is appended if add is set; otherwise
// the result is -1, which would become 0xFFFF in a 16-bit field.
int32_t indexOf(std::vector<std::string>* names, const std::string& name, bool add)
{
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == name)
            return int32_t(i);
    if (!add)
        return -1;
    names->push_back(name);
    return int32_t(names->size() - 1);
}

// The bytes one key of the channel takes. Raw keys are measured by the first, so all of a
// channel's raw keys need the same length. Format 16 means plain floats, four for a rotation and
// three otherwise; any other format number is itself the byte count.
int32_t keySize(const Channel& c)
{
    if (!c.rawKeys.empty())
        return int32_t(c.rawKeys[0].size());
    if (c.format == 16)
        return c.kind == Rotation ? 16 : 12;
    return c.format;
}

// Must return exactly keySize(c) bytes, because readers step by the stride summed from those
// sizes. A key beyond the supplied ones becomes zeros of that size. Formats other than 4, 6 and 16
// have to come as raw keys, since the last branches write plain floats.
std::vector<uint8_t> encodeKey(const Channel& c, size_t k)
{
    if (!c.rawKeys.empty())
        return k < c.rawKeys.size() ? c.rawKeys[k] : std::vector<uint8_t>(size_t(keySize(c)), 0);
    if (k >= c.values.size())
        return std::vector<uint8_t>(size_t(keySize(c)), 0);
    const std::array<float, 4>& v = c.values[k];
    std::vector<uint8_t> out;
    if (c.kind == Rotation) {
        const quat q(v[0], v[1], v[2], v[3]);
        if (c.format == 4) {
            append<uint32_t>(&out, packQuaternion(q));
        } else if (c.format == 6) {
            uint16_t code[3];
            quantizeOrientation(code, q);
            for (uint16_t w : code)
                append<uint16_t>(&out, w);
        } else {
            for (float f : v)
                append<float>(&out, f);
        }
    } else {
        const vec3 p(v[0], v[1], v[2]);
        if (c.format == 4) {
            append<uint32_t>(&out, packVec3(p, c.range));
        } else if (c.format == 6) {
            uint16_t code[3];
            quantizeSignedVec3(code, p, c.range);
            for (uint16_t w : code)
                append<uint16_t>(&out, w);
        } else {
            for (int i = 0; i < 3; ++i)
                append<float>(&out, v[size_t(i)]);
        }
    }
    return out;
}

// Appends a 32-byte fixed part, the events at 4 bytes each, the group aliases at 2 bytes each and
// then a string table private to this clip. The table comes last because names are numbered as the
// fields above use them.
void writeMetadata(std::vector<uint8_t>* out, const Metadata& m)
{
    std::vector<std::string> names;
    const auto nameIndex = [&names](const std::string& n) {
        // An absent name is marked 0xFFFF rather than given an entry in the table.
        return n.empty() ? uint16_t(0xFFFF) : uint16_t(indexOf(&names, n, true));
    };
    const size_t at = out->size();
    // The bytes set directly below depend on this resize. Byte 7 packs two bits for each hand, the
    // start in the low half and the end in the high half: startHand 1 and endHand 2 give 0x21.
    out->resize(at + 32, 0);
    (*out)[at + 4] = m.loopCount;
    (*out)[at + 5] = m.looping ? 1 : 0;
    (*out)[at + 6] = m.driveRotation ? 1 : 0;
    (*out)[at + 7] = uint8_t((m.startHand & 3) | ((m.endHand & 3) << 4));
    put<uint16_t>(out, at + 8, nameIndex(m.transitionAlias));
    put<uint16_t>(out, at + 10, nameIndex(m.jointClass));
    put<int8_t>(out, at + 12, m.transitionFrames);
    (*out)[at + 13] = m.blendoutFrames;
    (*out)[at + 14] = m.footFallMatching ? 1 : 0;
    (*out)[at + 15] = m.footFallThreshold;
    put<float>(out, at + 16, m.blendLayerCancellation);
    put<float>(out, at + 20, m.emotionLayerCancellation);
    put<int32_t>(out, at + 24, int32_t(m.events.size()));
    put<int32_t>(out, at + 28, int32_t(m.groupAliases.size()));
    for (const Event& e : m.events) {
        append<uint16_t>(out, nameIndex(e.name));
        append<int16_t>(out, e.frame);
    }
    for (const std::string& a : m.groupAliases)
        append<uint16_t>(out, nameIndex(a));
    alignTo4(out);
    // The stored size includes the padding, so adding it to the start of the metadata gives the
    // string table. Two events and one alias take 32 + 8 + 2 = 42 bytes, padded to 44.
    put<int32_t>(out, at, int32_t(out->size() - at));
    const std::vector<uint8_t> table = writeStringTable(names);
    out->insert(out->end(), table.begin(), table.end());
}

} // namespace

// Writes the parts shared by all clips first, then the clips one after another. Offsets in the
// file header count from the start of the blob, while those in a clip's header count from that
// clip. layoutOut may be null; otherwise it receives the absolute positions of the parts.
std::vector<uint8_t> writeSet(const Set& set, SetLayout* layoutOut)
{
    SetLayout layout;
    // Every node name is collected before anything is written: the string table goes out ahead of
    // the clips, and later lookups pass add = false. Nodes come first, so while their names are
    // unique a node's name index equals its node index.
    std::vector<std::string> names;
    for (const Node& n : set.nodes)
        indexOf(&names, n.name, true);
    for (const Clip& clip : set.clips)
        for (const Channel& c : clip.channels)
            indexOf(&names, c.node, true);
    const uint32_t clipCount = uint32_t(set.clips.size());
    std::vector<uint8_t> out(28, 0);
    put<uint32_t>(&out, 0, clipCount);
    put<uint32_t>(&out, 4, uint32_t(out.size()));
    out.resize(out.size() + 4 * clipCount, 0);
    // The skeleton: one channel per flag of each node, in node order.
    layout.channelTable = uint32_t(out.size());
    put<uint32_t>(&out, 12, layout.channelTable);
    // The channel count, patched once the loop has counted them.
    append<uint32_t>(&out, 0);
    // Each node's channel numbers, packed to the front with unused places left at 0. Since 0 is
    // also a real channel, the node's flags tell how many places count. Flags 5 on node 0 and 1 on
    // node 1 give {0, 1, 0} and {2, 0, 0}.
    std::vector<std::array<uint16_t, 3>> slots(set.nodes.size());
    uint32_t channels = 0;
    for (size_t n = 0; n < set.nodes.size(); ++n) {
        int32_t used = 0;
        for (int bit = 0; bit < 3; ++bit) {
            if (!(set.nodes[n].flags & (1 << bit)))
                continue;
            append<uint16_t>(&out, uint16_t(1 << bit));
            append<uint16_t>(&out, uint16_t(indexOf(&names, set.nodes[n].name, false)));
            append<uint16_t>(&out, uint16_t(n));
            append<uint16_t>(&out, 0);
            slots[n][size_t(used++)] = uint16_t(channels++);
        }
    }
    put<uint32_t>(&out, layout.channelTable, channels);
    layout.nodeTable = uint32_t(out.size());
    put<uint32_t>(&out, 16, layout.nodeTable);
    append<uint32_t>(&out, uint32_t(set.nodes.size()));
    // Each node takes 16 bytes: name index, flags, two zero bytes, the three channel numbers and
    // two more zero bytes.
    for (size_t n = 0; n < set.nodes.size(); ++n) {
        append<uint32_t>(&out, uint32_t(indexOf(&names, set.nodes[n].name, false)));
        append<uint16_t>(&out, set.nodes[n].flags);
        append<uint16_t>(&out, 0);
        for (uint16_t slot : slots[n])
            append<uint16_t>(&out, slot);
        append<uint16_t>(&out, 0);
    }
    layout.nodeNames = uint32_t(out.size());
    put<uint32_t>(&out, 20, layout.nodeNames);
    const std::vector<uint8_t> nodeNames = writeStringTable(names);
    out.insert(out.end(), nodeNames.begin(), nodeNames.end());
    layout.clipNames = uint32_t(out.size());
    put<uint32_t>(&out, 24, layout.clipNames);
    append<uint32_t>(&out, clipCount);
    // Two arrays of one 32-bit value a clip; the first stays zero and the second receives the name
    // offsets, counted from this table's start. With two clips the offsets sit at 12 and 16 and
    // the first name starts at 20.
    out.resize(out.size() + 8 * clipCount, 0);
    for (uint32_t i = 0; i < clipCount; ++i) {
        put<uint32_t>(&out, layout.clipNames + 4 + 4 * clipCount + 4 * i, uint32_t(out.size() - layout.clipNames));
        appendText(&out, set.clips[i].name);
    }
    alignTo4(&out);
    for (uint32_t i = 0; i < clipCount; ++i) {
        const Clip& clip = set.clips[i];
        const size_t at = out.size();
        layout.clips.push_back(uint32_t(at));
        // Fills the clip's slot in the array reserved right after the 28-byte header.
        put<uint32_t>(&out, 4 * 7 + 4 * i, uint32_t(at));
        // Keyed and constant channels are stored apart. Both lists point into clip.channels and
        // keep its order, which the descriptors, offsets and data below all share.
        std::vector<const Channel*> keyed, constants;
        for (const Channel& c : clip.channels)
            (c.constant ? constants : keyed).push_back(&c);
        // The stride is the size of one frame: one key of every keyed channel. A 6-byte rotation
        // and a 4-byte translation give 10.
        int32_t stride = 0;
        for (const Channel* c : keyed)
            stride += keySize(*c);
        // The 92-byte clip header starts as zeros. Its section offsets are filled in as each
        // section begins, so every put of here() must come directly before the section it
        // describes.
        out.resize(at + 92, 0);
        put<float>(&out, at, clip.duration);
        put<uint16_t>(&out, at + 4, uint16_t(keyed.size()));
        put<uint16_t>(&out, at + 6, uint16_t(constants.size()));
        put<uint16_t>(&out, at + 8, clip.keyCount);
        put<uint16_t>(&out, at + 10, uint16_t(stride));
        out[at + 12] = clip.sampleRate;
        for (int k = 0; k < 3; ++k) {
            put<float>(&out, at + 16 + 4 * size_t(k), clip.startPosition[size_t(k)]);
            put<float>(&out, at + 44 + 4 * size_t(k), clip.referenceA[size_t(k)]);
            put<float>(&out, at + 56 + 4 * size_t(k), clip.referenceB[size_t(k)]);
        }
        for (int k = 0; k < 4; ++k)
            put<float>(&out, at + 28 + 4 * size_t(k), clip.startRotation[size_t(k)]);
        const auto here = [&]() { return int32_t(out.size() - at); };
        put<int32_t>(&out, at + 80, here());
        int32_t keyOffset = 0;
        for (const Channel* c : keyed) {
            // The descriptor has one 32-bit field for two uses. Rotations in format 1 or 3 store
            // the integer parameter; every other channel stores the bits of its float range.
            uint32_t parameter = c->parameter;
            if (c->kind != Rotation || (c->format != 1 && c->format != 3))
                std::memcpy(&parameter, &c->range, 4);
            append<uint32_t>(&out, parameter);
            // Where this channel's key lies within a frame. With the 6-byte rotation first and the
            // 4-byte translation second, the offsets are 0 and 6.
            append<uint16_t>(&out, uint16_t(keyOffset));
            append<uint16_t>(&out, uint16_t(indexOf(&names, c->node, false)));
            append<uint16_t>(&out, uint16_t(c->kind));
            append<uint8_t>(&out, uint8_t(c->format));
            out.resize(out.size() + 5, 0);
            keyOffset += keySize(*c);
        }
        put<int32_t>(&out, at + 72, here());
        // Every constant takes four floats whatever its kind, and one without values is written as
        // zeros, so the n-th constant lies 16 * n bytes into this section.
        for (const Channel* c : constants)
            for (float f : c->values.empty() ? std::array<float, 4>{} : c->values[0])
                append<float>(&out, f);
        put<int32_t>(&out, at + 76, here());
        for (const Channel* c : constants) {
            append<uint16_t>(&out, uint16_t(c->kind));
            append<uint16_t>(&out, uint16_t(indexOf(&names, c->node, false)));
        }
        put<int32_t>(&out, at + 68, here());
        // Keys are stored frame by frame, not channel by channel, so a key lies at frame * stride
        // + keyOffset. In frame 2 the translation above is at 2 * 10 + 6 = 26.
        for (size_t k = 0; k < clip.keyCount; ++k)
            for (const Channel* c : keyed) {
                const std::vector<uint8_t> key = encodeKey(*c, k);
                out.insert(out.end(), key.begin(), key.end());
            }
        // The keys can end on an odd byte, and the metadata with its string table needs an aligned
        // start.
        alignTo4(&out);
        put<int32_t>(&out, at + 84, here());
        layout.metadata.push_back(uint32_t(out.size()));
        writeMetadata(&out, clip.metadata);
        // Negative, because the shared node names come before every clip: names at 100 and a clip
        // at 400 store -300.
        put<int32_t>(&out, at + 88, int32_t(layout.nodeNames) - int32_t(at));
    }
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

namespace {

// The whole word has to be a number, so "1.5x" is refused. The test for an empty word is needed
// because strtof leaves end at the terminator there too. On failure *out is left alone.
bool parseFloat(const std::string& word, float* out)
{
    char* end = nullptr;
    const float v = strtof(word.c_str(), &end);
    if (word.empty() || *end)
        return false;
    *out = v;
    return true;
}

bool parseInt(const std::string& word, long* out)
{
    char* end = nullptr;
    // Base 0 accepts 0x10 as 16 and reads 010 as octal 8. No range is checked here; callers narrow
    // the long to their field's width.
    const long v = strtol(word.c_str(), &end, 0);
    if (word.empty() || *end)
        return false;
    *out = v;
    return true;
}

// Returns 0 for an unknown word, which callers take as failure. The kinds also serve as flag bits:
// the node statement ORs them together, and writeSet tests bits 1, 2 and 4.
int32_t kindOf(const std::string& word)
{
    return word == "rotation" ? Rotation : word == "translation" ? Translation : word == "scale" ? Scale : 0;
}

// Handles one line at a time and keeps no state of its own beyond the line number. What is
// currently open is simply the last clip, channel or unit in the Description, so a new element is
// added before its options are read.
class Parser {
public:
    Parser(Description* out, std::string* error) : m_out(out), m_error(error) {}

    // Needs at least one word; parseDescription skips blank lines before calling. The first
    // statement fixes the kind of blob, and from then on every line goes to that kind's handler.
    bool line(int number, const std::vector<std::string>& w)
    {
        m_line = number;
        const std::string& s = w[0];
        if (m_out->kind == Description::None) {
            if (s == "set" && w.size() == 1)
                m_out->kind = Description::SetKind;
            else if (s == "units" && w.size() == 1)
                m_out->kind = Description::UnitsKind;
            else if (s == "motions" && w.size() == 1)
                m_out->kind = Description::MotionsKind;
            else
                return fail("the first statement is set, units or motions");
            return true;
        }
        if (m_out->kind == Description::SetKind)
            return setLine(w);
        if (m_out->kind == Description::UnitsKind)
            return unitsLine(w);
        return motionLine(w);
    }

private:
    // Returns false so that a handler can report and leave in one statement.
    bool fail(const std::string& message)
    {
        *m_error = "line " + std::to_string(m_line) + ": " + message;
        return false;
    }
    bool floats(const std::vector<std::string>& w, size_t from, size_t count, float* out)
    {
        // Words beyond the requested count are not looked at, which lets reference and motion
        // lines read their numbers in several pieces. Numbers stored before a bad word stay
        // stored.
        if (w.size() < from + count)
            return fail("too few numbers after " + w[0]);
        for (size_t i = 0; i < count; ++i)
            if (!parseFloat(w[from + i], &out[i]))
                return fail("\"" + w[from + i] + "\" is no number");
        return true;
    }
    // Pairs "name value" from `from` on, each handed to set.
    template <class F>
    bool options(const std::vector<std::string>& w, size_t from, F set)
    {
        // Callers have already checked that w holds at least from words; otherwise this unsigned
        // subtraction would wrap.
        if ((w.size() - from) % 2)
            return fail("a name without its value");
        for (size_t i = from; i < w.size(); i += 2)
            if (!set(w[i], w[i + 1]))
                return fail("\"" + w[i] + " " + w[i + 1] + "\" is not understood");
        return true;
    }
    Clip* clip() { return m_out->set.clips.empty() ? nullptr : &m_out->set.clips.back(); }

    bool setLine(const std::vector<std::string>& w)
    {
        const std::string& s = w[0];
        if (s == "node") {
            if (w.size() < 2)
                return fail("node needs a name");
            Node node{w[1], 0};
            for (size_t i = 2; i < w.size(); ++i) {
                const int32_t kind = kindOf(w[i]);
                if (!kind)
                    return fail("\"" + w[i] + "\" is no channel kind");
                node.flags = uint16_t(node.flags | kind);
            }
            m_out->set.nodes.push_back(node);
            return true;
        }
        if (s == "clip") {
            if (w.size() < 2)
                return fail("clip needs a name");
            Clip c;
            c.name = w[1];
            // Added before its options are read, because the lambda reaches the new clip through
            // clip().
            m_out->set.clips.push_back(c);
            return options(w, 2, [this](const std::string& k, const std::string& v) {
                long n;
                // Handled ahead of parseInt, which would refuse a duration such as 1.5.
                if (k == "duration")
                    return parseFloat(v, &clip()->duration);
                if (!parseInt(v, &n))
                    return false;
                if (k == "rate")
                    clip()->sampleRate = uint8_t(n);
                else if (k == "keys")
                    clip()->keyCount = uint16_t(n);
                else
                    return false;
                return true;
            });
        }
        Clip* c = clip();
        if (!c)
            return fail(s + " outside a clip");
        if (s == "start")
            return floats(w, 1, 3, c->startPosition.data());
        if (s == "startRotation")
            return floats(w, 1, 4, c->startRotation.data());
        // Six numbers on one line: words 1 to 3 fill referenceA and words 4 to 6 fill referenceB.
        if (s == "reference")
            return floats(w, 1, 3, c->referenceA.data()) && floats(w, 4, 3, c->referenceB.data());
        if (s == "channel" || s == "constant") {
            if (w.size() < 3 || !kindOf(w[2]))
                return fail(s + " needs a node and a kind");
            Channel ch;
            ch.node = w[1];
            ch.kind = kindOf(w[2]);
            if (s == "constant") {
                ch.constant = true;
                // A translation or scale supplies only three numbers, so its fourth value stays 0;
                // writeSet still stores all four.
                std::array<float, 4> v{0, 0, 0, ch.kind == Rotation ? 1.0f : 0.0f};
                if (!floats(w, 3, ch.kind == Rotation ? 4 : 3, v.data()))
                    return false;
                ch.values.push_back(v);
                c->channels.push_back(ch);
                return true;
            }
            c->channels.push_back(ch);
            return options(w, 3, [c](const std::string& k, const std::string& v) {
                long n;
                if (k == "range")
                    return parseFloat(v, &c->channels.back().range);
                if (k != "format" || !parseInt(v, &n))
                    return false;
                c->channels.back().format = int32_t(n);
                return true;
            });
        }
        if (s == "key" || s == "rawkey" || s == "param") {
            // Keys belong to the latest channel of the clip, so a constant statement in between
            // closes the keyed channel before it.
            if (c->channels.empty() || c->channels.back().constant)
                return fail(s + " outside a keyed channel");
            Channel& ch = c->channels.back();
            if (s == "param") {
                long n;
                if (w.size() != 2 || !parseInt(w[1], &n))
                    return fail("param needs one number");
                ch.parameter = uint32_t(n);
                return true;
            }
            if (s == "rawkey") {
                if (w.size() != 2 || w[1].size() % 2)
                    return fail("rawkey needs the key's bytes in hexadecimal");
                std::vector<uint8_t> raw;
                // Two digits make one byte, in the order written: 0aff gives 0x0a, then 0xff.
                for (size_t i = 0; i < w[1].size(); i += 2)
                    raw.push_back(uint8_t(strtoul(w[1].substr(i, 2).c_str(), nullptr, 16)));
                ch.rawKeys.push_back(raw);
                return true;
            }
            std::array<float, 4> v{0, 0, 0, 0};
            if (!floats(w, 1, ch.kind == Rotation ? 4 : 3, v.data()))
                return false;
            ch.values.push_back(v);
            return true;
        }
        if (s == "event") {
            long frame;
            if (w.size() != 3 || !parseInt(w[2], &frame))
                return fail("event needs a name and a frame");
            c->metadata.events.push_back({w[1], int16_t(frame)});
            return true;
        }
        if (s == "alias") {
            if (w.size() != 2)
                return fail("alias needs a name");
            c->metadata.groupAliases.push_back(w[1]);
            return true;
        }
        if (s == "meta")
            return options(w, 1, [c](const std::string& k, const std::string& v) { return meta(&c->metadata, k, v); });
        return fail("\"" + s + "\" is no statement of a set");
    }

    // Names and fractional values are taken first because every other field goes through parseInt.
    // Switches are therefore numbers, with any nonzero value meaning on. An unknown name returns
    // false, which options() reports.
    static bool meta(Metadata* m, const std::string& k, const std::string& v)
    {
        if (k == "transitionAlias")
            m->transitionAlias = v;
        else if (k == "jointClass")
            m->jointClass = v;
        else if (k == "blendCancel")
            return parseFloat(v, &m->blendLayerCancellation);
        else if (k == "emotionCancel")
            return parseFloat(v, &m->emotionLayerCancellation);
        else {
            long n;
            if (!parseInt(v, &n))
                return false;
            if (k == "loopCount")
                m->loopCount = uint8_t(n);
            else if (k == "looping")
                m->looping = n != 0;
            else if (k == "driveRotation")
                m->driveRotation = n != 0;
            else if (k == "startHand")
                m->startHand = uint8_t(n);
            else if (k == "endHand")
                m->endHand = uint8_t(n);
            else if (k == "transitionFrames")
                m->transitionFrames = int8_t(n);
            else if (k == "blendoutFrames")
                m->blendoutFrames = uint8_t(n);
            else if (k == "footFall")
                m->footFallMatching = n != 0;
            else if (k == "footFallThreshold")
                m->footFallThreshold = uint8_t(n);
            else
                return false;
        }
        return true;
    }

    bool unitsLine(const std::vector<std::string>& w)
    {
        const std::string& s = w[0];
        if (s == "unit") {
            if (w.size() != 2)
                return fail("unit needs a name");
            m_out->units.push_back({w[1], {}});
            return true;
        }
        if (m_out->units.empty())
            return fail(s + " outside a unit");
        Unit& unit = m_out->units.back();
        if (s == "member") {
            long n;
            if (w.size() != 2 || !parseInt(w[1], &n))
                return fail("member needs a unit index");
            // A member refers to another unit instead of a clip, so the clip name stays empty and
            // variantMember encodes the index into motionIndex.
            UnitEntry e;
            e.motionIndex = variantMember(int32_t(n));
            unit.entries.push_back(e);
            return true;
        }
        if (s != "entry" || w.size() < 2)
            return fail("\"" + s + "\" is no statement of units");
        UnitEntry e;
        e.clip = w[1];
        unit.entries.push_back(e);
        return options(w, 2, [&unit](const std::string& k, const std::string& v) {
            UnitEntry& entry = unit.entries.back();
            if (k == "value")
                return parseFloat(v, &entry.value);
            long n;
            if (!parseInt(v, &n))
                return false;
            if (k == "key")
                entry.keyValue = int16_t(n);
            else if (k == "tagA")
                entry.tagA = int8_t(n);
            else if (k == "tagB")
                entry.tagB = int8_t(n);
            else if (k == "speed")
                entry.speed = uint8_t(n);
            else if (k == "motion")
                entry.motionIndex = int16_t(n);
            else
                return false;
            return true;
        });
    }

    bool motionLine(const std::vector<std::string>& w)
    {
        if (w[0] != "motion" || w.size() < 2)
            return fail("\"" + w[0] + "\" is no statement of motions");
        Motion m;
        m.clip = w[1];
        for (size_t i = 2; i < w.size();) {
            const std::string& k = w[i];
            // Fields take one or two numbers, so options() does not fit here. For "motion walk end
            // 1.5 2 frames 30", i goes from 2 to 5 to 7, the end of the line.
            const size_t count = (k == "end" || k == "out") ? 2 : 1;
            float v[2];
            if (!floats(w, i + 1, count, v))
                return false;
            if (k == "end") {
                m.endMovementX = v[0];
                m.endMovementZ = v[1];
            } else if (k == "out") {
                m.outVelocityX = v[0];
                m.outVelocityZ = v[1];
            } else if (k == "speed") {
                // All numbers on this line are read as floats, so whole-number fields drop any
                // fraction: 12.7 becomes 12.
                m.entrySpeed = uint16_t(v[0]);
            } else if (k == "facing") {
                m.endFacing = uint16_t(v[0]);
            } else if (k == "frames") {
                m.frames = uint8_t(v[0]);
            } else if (k == "exit") {
                m.exitFrame = uint8_t(v[0]);
            } else if (k == "flags") {
                m.flags = uint8_t(v[0]);
            } else {
                return fail("\"" + k + "\" is no field of a motion");
            }
            i += 1 + count;
        }
        // Added only once the whole line has been understood, unlike clips and entries, which
        // exist before their options are read.
        m_out->motions.push_back(m);
        return true;
    }

    // Both pointers belong to the caller and must outlive the parser.
    Description* m_out;
    std::string* m_error;
    int m_line = 0;
};

} // namespace

// Starts from an empty Description. On false, *error says why and *out may hold whatever was read
// up to that point.
bool parseDescription(const std::string& text, Description* out, std::string* error)
{
    *out = Description();
    Parser parser(out, error);
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        // A # anywhere starts a comment, and words split at white space, so names can contain
        // neither.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (!w.empty() && !parser.line(number, w))
            return false;
    }
    if (out->kind == Description::None) {
        *error = "the description is empty";
        return false;
    }
    // Checked at the end because a channel's keys arrive line by line after the clip has announced
    // its count. Without this test encodeKey would fill missing keys with zeros, and writeSet
    // would leave out surplus ones. Other kinds have no clips, so the loop does nothing for them.
    for (const Clip& clip : out->set.clips)
        for (const Channel& c : clip.channels)
            if (!c.constant && c.values.size() + c.rawKeys.size() != clip.keyCount) {
                *error = "clip " + clip.name + ": channel " + c.node + " has " +
                         std::to_string(c.values.size() + c.rawKeys.size()) + " keys of " +
                         std::to_string(clip.keyCount);
                return false;
            }
    return true;
}

std::vector<uint8_t> writeDescription(const Description& description)
{
    if (description.kind == Description::UnitsKind)
        return writeUnits(description.units);
    if (description.kind == Description::MotionsKind)
        return writeMotionSet(description.motions);
    // A set is also the fallback, so a Description whose kind is still None is written as a set.
    return writeSet(description.set);
}

} // namespace animblob
