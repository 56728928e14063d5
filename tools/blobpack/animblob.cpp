#include "tools/blobpack/animblob.h"

#include "engine/animation/paPackedVec3.h"
#include "engine/animation/paReplayQuantise.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paHash.h"

#include <cstring>

namespace animblob {

namespace {

template <class T>
void put(std::vector<uint8_t>* out, size_t at, T value)
{
    std::memcpy(out->data() + at, &value, sizeof value);
}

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

void alignTo4(std::vector<uint8_t>* out)
{
    while (out->size() % 4)
        out->push_back(0);
}

} // namespace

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
        put<int32_t>(&out, records[u], int32_t(out.size() - records[u]));
        appendText(&out, units[u].name);
    }
    alignTo4(&out);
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
    out.resize(out.size() + 8 * clips.size(), 0);
    for (size_t i = 0; i < clips.size(); ++i) {
        put<uint32_t>(&out, pairs + 8 * i, fnv1aHashLower(clips[i].c_str()));
        put<uint32_t>(&out, pairs + 8 * i + 4, uint32_t(out.size()));
        appendText(&out, clips[i]);
    }
    alignTo4(&out);
    return out;
}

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
        append<uint16_t>(&out, 0);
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

int32_t keySize(const Channel& c)
{
    if (!c.rawKeys.empty())
        return int32_t(c.rawKeys[0].size());
    if (c.format == 16)
        return c.kind == Rotation ? 16 : 12;
    return c.format;
}

std::vector<uint8_t> encodeKey(const Channel& c, size_t k)
{
    if (!c.rawKeys.empty())
        return c.rawKeys[k];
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

void writeMetadata(std::vector<uint8_t>* out, const Metadata& m)
{
    std::vector<std::string> names;
    const auto nameIndex = [&names](const std::string& n) {
        return n.empty() ? uint16_t(0xFFFF) : uint16_t(indexOf(&names, n, true));
    };
    const size_t at = out->size();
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
    put<int32_t>(out, at, int32_t(out->size() - at));
    const std::vector<uint8_t> table = writeStringTable(names);
    out->insert(out->end(), table.begin(), table.end());
}

} // namespace

std::vector<uint8_t> writeSet(const Set& set, SetLayout* layoutOut)
{
    SetLayout layout;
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
    append<uint32_t>(&out, 0);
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
        put<uint32_t>(&out, 4 * 7 + 4 * i, uint32_t(at));
        std::vector<const Channel*> keyed, constants;
        for (const Channel& c : clip.channels)
            (c.constant ? constants : keyed).push_back(&c);
        int32_t stride = 0;
        for (const Channel* c : keyed)
            stride += keySize(*c);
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
            uint32_t parameter = c->parameter;
            if (c->kind != Rotation || (c->format != 1 && c->format != 3))
                std::memcpy(&parameter, &c->range, 4);
            append<uint32_t>(&out, parameter);
            append<uint16_t>(&out, uint16_t(keyOffset));
            append<uint16_t>(&out, uint16_t(indexOf(&names, c->node, false)));
            append<uint16_t>(&out, uint16_t(c->kind));
            append<uint8_t>(&out, uint8_t(c->format));
            out.resize(out.size() + 5, 0);
            keyOffset += keySize(*c);
        }
        put<int32_t>(&out, at + 72, here());
        for (const Channel* c : constants)
            for (float f : c->values.at(0))
                append<float>(&out, c->kind == Rotation ? f : f);
        put<int32_t>(&out, at + 76, here());
        for (const Channel* c : constants) {
            append<uint16_t>(&out, uint16_t(c->kind));
            append<uint16_t>(&out, uint16_t(indexOf(&names, c->node, false)));
        }
        put<int32_t>(&out, at + 68, here());
        for (size_t k = 0; k < clip.keyCount; ++k)
            for (const Channel* c : keyed) {
                const std::vector<uint8_t> key = encodeKey(*c, k);
                out.insert(out.end(), key.begin(), key.end());
            }
        alignTo4(&out);
        put<int32_t>(&out, at + 84, here());
        layout.metadata.push_back(uint32_t(out.size()));
        writeMetadata(&out, clip.metadata);
        put<int32_t>(&out, at + 88, int32_t(layout.nodeNames) - int32_t(at));
    }
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

} // namespace animblob
