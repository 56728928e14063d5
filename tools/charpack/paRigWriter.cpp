/*
 * Builds the rig in one zero-filled buffer sized up front, then writes the header and each joint
 * at computed positions; bytes left untouched serve as reserved space and name padding.
 */
#include "tools/charpack/paRigWriter.h"

#include <cstring>

namespace {

void putInt32(std::vector<uint8_t>& out, size_t at, int32_t value)
{
    const uint32_t v = uint32_t(value);
    for (int k = 0; k < 4; ++k)
        out[at + size_t(k)] = uint8_t(v >> (8 * k));
}

} // namespace

std::vector<uint8_t> writeRig(const std::vector<paRigJoint>& joints)
{
    constexpr size_t kHeader = 16, kRecord = 100, kName = 32;
    std::vector<uint8_t> out(kHeader + joints.size() * kRecord, 0);
    // The offset counts from its own field: 8 + 8 gives 16, the first record. An empty rig stores
    // 0.
    putInt32(out, 8, joints.empty() ? 0 : int32_t(kHeader - 8));
    putInt32(out, 12, int32_t(joints.size()));
    for (size_t i = 0; i < joints.size(); ++i) {
        const size_t at = kHeader + i * kRecord;
        const paRigJoint& j = joints[i];
        memcpy(&out[at], j.name.data(), j.name.size() < kName - 1 ? j.name.size() : kName - 1);
        putInt32(out, at + kName, j.parent);
        for (size_t k = 0; k < 16; ++k) {
            uint32_t bits;
            // Passing the bits through putInt32 keeps the floats little-endian on any host.
            memcpy(&bits, &j.local[k], 4);
            putInt32(out, at + kName + 4 + 4 * k, int32_t(bits));
        }
    }
    return out;
}

paRigJoint rigJoint(const std::string& name, int32_t parent, float x, float y, float z)
{
    return {name, parent, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
}
