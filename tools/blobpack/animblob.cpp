#include "tools/blobpack/animblob.h"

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

} // namespace animblob
