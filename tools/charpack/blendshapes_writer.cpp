/*
 * Lays out blend shapes as blocks behind a 32-byte header: attributes, shape table, ranges, names,
 * deltas and base vertices. The header and shape records are reserved as zeros and linked once the
 * offset of their target is known.
 */
#include "tools/charpack/blendshapes_writer.h"

#include "tools/charpack/detail/paByteWriter.h"

#include <cstring>

namespace charpack {

using detail::ByteWriter;

std::vector<uint8_t> writeBlendShapes(const BlendShapeSet& set, BlendShapeLayout* layout)
{
    BlendShapeLayout local;
    // Positions go to a local when the caller wants none, so the code below needs no null checks.
    BlendShapeLayout& at = layout ? *layout : local;
    ByteWriter out;
    out.appendZeros(32);
    out.putInt(12, int32_t(set.attributes.size()));
    out.putInt(20, int32_t(set.baseVertices.size()));
    out.putInt(28, int32_t(set.shapes.size()));

    at.attributes = out.size();
    for (const BlendShapeAttribute& attribute : set.attributes) {
        // At most 15 characters are copied, so the field keeps a closing zero.
        char name[16] = {};
        memcpy(name, attribute.name.data(), attribute.name.size() < 15 ? attribute.name.size() : 15);
        out.append(name, 16);
        out.append(&attribute.type, 4);
    }
    out.link(8, at.attributes);

    at.shapeTable = out.appendZeros(16 * set.shapes.size());
    if (!set.shapes.empty())
        out.link(24, at.shapeTable);

    at.ranges = out.size();
    // A loop of its own, with nothing else appended, keeps the ranges of all shapes in one
    // unbroken array.
    for (size_t i = 0; i < set.shapes.size(); ++i) {
        const int32_t record = at.shapeTable + int32_t(16 * i);
        const int32_t ranges = out.size();
        for (const BlendShapeRange& range : set.shapes[i].ranges)
            out.append(&range, 8);
        out.link(record + 8, ranges);
        out.putInt(record + 12, int32_t(set.shapes[i].ranges.size()));
    }

    at.names.clear();
    for (size_t i = 0; i < set.shapes.size(); ++i) {
        const int32_t name = out.append(set.shapes[i].name.c_str(), set.shapes[i].name.size() + 1);
        out.link(at.shapeTable + int32_t(16 * i), name);
        at.names.push_back(name);
    }
    // Names can have any length; the floats of the deltas need a multiple of four again.
    out.align(4);

    at.deltas.clear();
    for (size_t i = 0; i < set.shapes.size(); ++i) {
        const int32_t deltas = out.size();
        for (const BlendShapeDelta& delta : set.shapes[i].deltas)
            out.append(&delta, 28);
        out.link(at.shapeTable + int32_t(16 * i) + 4, deltas);
        at.deltas.push_back(deltas);
    }

    out.align(16);
    at.baseVertices = out.append(set.baseVertices.data(), set.baseVertices.size());
    out.link(16, at.baseVertices);
    return out.take();
}

} // namespace charpack
