#pragma once
// Writes character rig files ("rigs/<name>.rig"), the layout the skeleton
// reads: a 16-byte header (8 reserved bytes, zero; the records' offset
// relative to its own field at 8; the record count at 12), then one 100-byte
// record per joint: name[32] zero-terminated, parent int32 (negative for a
// joint under the root), the local matrix as 16 floats, row-major with the
// translation last; all little-endian. The tests make their rig fixtures
// with it.
#include <cstdint>
#include <string>
#include <vector>

struct paRigJoint {
    std::string name; // cut to 31 characters
    int32_t parent;
    float local[16];
};

std::vector<uint8_t> writeRig(const std::vector<paRigJoint>& joints);
// A joint with the local matrix a translation.
paRigJoint rigJoint(const std::string& name, int32_t parent, float x, float y, float z);
