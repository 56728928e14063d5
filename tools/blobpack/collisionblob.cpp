/*
 * Turns a line-based text description of triangle meshes and placed instances into one binary
 * collision blob, with a bounding-box tree for each mesh that has triangles. parseDescription
 * checks the text and fills a Description; writeDescription passes it to write, which lays out the
 * tables and calls writeMesh for each mesh, and writeMesh calls build for the tree. All output
 * goes through one growing Writer, where space is reserved first and filled once the offsets that
 * belong there are known. The head and the mesh table hold offsets from the blob's start, while a
 * mesh record's offsets count from the field holding them.
 */
#include "tools/blobpack/collisionblob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

namespace collisionblob {

namespace {

struct Box {
    float min[3], max[3];
};

// A leaf has both children at -1 and its triangle's index in data. Inner nodes store 0 in data,
// which is also a valid triangle index, so only the children tell the two apart.
struct Node {
    Box box;
    int32_t parent, child0, child1, data;
};

// Positions are handed out as offsets, not pointers, because a later reserve may move the bytes.
class Writer {
public:
    size_t size() const { return m_bytes.size(); }
    void align(size_t to)
    {
        while (m_bytes.size() % to)
            m_bytes.push_back(0);
    }
    // New bytes are zero, so padding and fields that no put reaches read as 0 in the blob.
    size_t reserve(size_t n)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + n, 0);
        return at;
    }
    // The argument's type decides how many bytes are written, hence the explicit int32_t and
    // uint16_t casts at the calls. The range must already be reserved; put never grows the buffer.
    template <class T>
    void put(size_t at, T value)
    {
        std::memcpy(m_bytes.data() + at, &value, sizeof value);
    }
    void putBytes(size_t at, const void* data, size_t n) { std::memcpy(m_bytes.data() + at, data, n); }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Box triangleBox(const Mesh& mesh, size_t t)
{
    Box box;
    for (int k = 0; k < 3; ++k) {
        // Starts inside out, so that any corner within 3.4e38 of zero replaces both ends.
        box.min[k] = 3.4e38f;
        box.max[k] = -3.4e38f;
    }
    for (uint16_t index : mesh.triangles[t]) {
        const float p[3] = {mesh.vertices[index].x, mesh.vertices[index].y, mesh.vertices[index].z};
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], p[k]);
            box.max[k] = std::max(box.max[k], p[k]);
        }
    }
    return box;
}

Box unite(const Box& a, const Box& b)
{
    Box r;
    for (int k = 0; k < 3; ++k) {
        r.min[k] = std::min(a.min[k], b.min[k]);
        r.max[k] = std::max(a.max[k], b.max[k]);
    }
    return r;
}

// Top-down: split the triangles at the median of the widest axis of their centres.
int32_t build(std::vector<Node>& nodes, const std::vector<Box>& boxes, std::vector<int32_t>& items, size_t from,
              size_t to, int32_t parent)
{
    // Needs at least one item in [from, to). The node is addressed by index throughout, since the
    // recursive calls push to nodes and would invalidate a reference. Parents come before their
    // children: three triangles give root 0, leaf 1, inner node 2 and leaves 3 and 4.
    const int32_t index = int32_t(nodes.size());
    nodes.push_back({});
    nodes[index].parent = parent;
    if (to - from == 1) {
        nodes[index].box = boxes[items[from]];
        nodes[index].child0 = -1;
        nodes[index].child1 = -1;
        nodes[index].data = items[from];
        return index;
    }
    Box bounds = boxes[items[from]];
    for (size_t i = from + 1; i < to; ++i)
        bounds = unite(bounds, boxes[items[i]]);
    // The extent measured is that of the united boxes; on a tie the lower axis stays.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (bounds.max[k] - bounds.min[k] > bounds.max[axis] - bounds.min[axis])
            axis = k;
    // With two or more items both halves are non-empty, so the recursion ends even when all
    // centres coincide: 5 items split into 2 and 3. nth_element only partitions around mid, which
    // is all the split needs.
    const size_t mid = (from + to) / 2;
    std::nth_element(items.begin() + long(from), items.begin() + long(mid), items.begin() + long(to),
                     [&](int32_t a, int32_t b) {
                         // The sum is twice the centre, which orders the same as the centre
                         // itself.
                         return boxes[a].min[axis] + boxes[a].max[axis] < boxes[b].min[axis] + boxes[b].max[axis];
                     });
    const int32_t c0 = build(nodes, boxes, items, from, mid, index);
    const int32_t c1 = build(nodes, boxes, items, mid, to, index);
    nodes[index].box = bounds;
    nodes[index].child0 = c0;
    nodes[index].child1 = c1;
    nodes[index].data = 0;
    return index;
}

void writeMesh(Writer& out, size_t recordAt, const Mesh& mesh)
{
    // Stored order (a, c, b): the engine's inward edge normals n x (Vi - Vi+1).
    const size_t count = mesh.triangles.size();
    out.align(16);
    const size_t vertices = out.reserve(mesh.vertices.size() * 16);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        out.put(vertices + i * 16, mesh.vertices[i].x);
        out.put(vertices + i * 16 + 4, mesh.vertices[i].y);
        out.put(vertices + i * 16 + 8, mesh.vertices[i].z);
    }
    // Keyed by the vertex pair with the smaller index first, so two triangles that run along an
    // edge in opposite directions share one id.
    std::map<std::pair<uint16_t, uint16_t>, int16_t> edgeIds;
    int32_t edgeCount = 0;
    const size_t triangles = out.reserve(count * 32);
    for (size_t t = 0; t < count; ++t) {
        const auto& tri = mesh.triangles[t];
        // Only the stored indices are swapped; the normal below is computed from the order in the
        // description.
        const uint16_t v[3] = {tri[0], tri[2], tri[1]};
        const Vec3 a = mesh.vertices[tri[0]], b = mesh.vertices[tri[1]], c = mesh.vertices[tri[2]];
        Vec3 n = cross(sub(b, a), sub(c, a));
        const float length = std::sqrt(dot(n, n));
        n = {n.x / length, n.y / length, n.z / length};
        const size_t at = triangles + t * 32;
        out.put(at, n.x);
        out.put(at + 4, n.y);
        out.put(at + 8, n.z);
        // Plane distance: a point p lies on the triangle's plane when dot(n, p) equals this value.
        out.put(at + 12, dot(n, a));
        for (int k = 0; k < 3; ++k) {
            out.put(at + 16 + k * 2, v[k]);
            // For triangles (0,1,2) and (0,2,3) the first stores 0,2,1 and numbers edges 0-2, 1-2
            // and 0-1 as 0, 1 and 2. The second stores 0,3,2, adds 0-3 and 2-3 as 3 and 4, and
            // finds 0-2 again as 0, so edgeCount ends at 5.
            const auto key = std::minmax(v[k], v[(k + 1) % 3]);
            auto found = edgeIds.find({key.first, key.second});
            int16_t id;
            if (found == edgeIds.end()) {
                // Ids are signed 16-bit: edges past 32767 give no edge contact.
                id = edgeCount < 32768 ? int16_t(edgeCount++) : int16_t(-1);
                edgeIds[{key.first, key.second}] = id;
            } else {
                id = found->second;
            }
            out.put(at + 22 + k * 2, id);
        }
    }
    // Stays 0 for a mesh without triangles, which gets no tree; build must not be called with an
    // empty range.
    size_t header = 0;
    if (count > 0) {
        std::vector<Box> boxes(count);
        std::vector<int32_t> items(count);
        for (size_t t = 0; t < count; ++t) {
            boxes[t] = triangleBox(mesh, t);
            items[t] = int32_t(t);
        }
        std::vector<Node> nodes;
        const int32_t root = build(nodes, boxes, items, 0, count, -1);
        header = out.reserve(8);
        out.align(16);
        const size_t nodeArray = out.reserve(nodes.size() * 48);
        // The node array's offset counts from the tree header, not from this field or the blob's
        // start.
        out.put(header, int32_t(nodeArray - header));
        out.put(header + 4, root);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // A node takes 48 bytes: min and max each fill three floats of a 16-byte slot, then
            // come the four links.
            const size_t at = nodeArray + i * 48;
            for (int k = 0; k < 3; ++k) {
                out.put(at + k * 4, nodes[i].box.min[k]);
                out.put(at + 16 + k * 4, nodes[i].box.max[k]);
            }
            out.put(at + 32, nodes[i].parent);
            out.put(at + 36, nodes[i].child0);
            out.put(at + 40, nodes[i].child1);
            out.put(at + 44, nodes[i].data);
        }
    }
    out.put(recordAt, int32_t(mesh.vertices.size()));
    // Relative to the field itself: with the record at 96, its 28 bytes end at 124, the vertices
    // align to 128, and the field at 100 holds 28. An empty array is marked by 0.
    out.put(recordAt + 4, mesh.vertices.empty() ? 0 : int32_t(vertices - (recordAt + 4)));
    out.put(recordAt + 8, edgeCount);
    out.put(recordAt + 12, int32_t(count));
    out.put(recordAt + 16, count == 0 ? 0 : int32_t(triangles - (recordAt + 16)));
    out.put(recordAt + 20, header == 0 ? 0 : int32_t(header - (recordAt + 20)));
    out.put(recordAt + 24, int32_t(1));
}

} // namespace

// Checks no index itself and relies on the ranges parseDescription enforces. Instances refer to
// meshes by index, so several can share one mesh record.
std::vector<uint8_t> write(const std::vector<Mesh>& meshes, const std::vector<Instance>& instances)
{
    Writer out;
    const size_t n = instances.size();
    // Room for the five head fields, filled at the end; it has to come first because readers start
    // at offset 0.
    out.reserve(20);
    const size_t meshTable = out.reserve(meshes.size() * 4);
    const size_t instanceToMesh = out.reserve(n * 4);
    out.align(16);
    const size_t records = out.reserve(n * 32);
    const size_t nameTable = out.reserve(4 + n * 4 + n * 2);
    out.put(nameTable, int32_t(n));
    for (size_t i = 0; i < n; ++i) {
        const Instance& instance = instances[i];
        out.put(instanceToMesh + i * 4, instance.mesh);
        const size_t at = records + i * 32;
        out.put(at, instance.position.x);
        out.put(at + 4, instance.position.y);
        out.put(at + 8, instance.position.z);
        for (int k = 0; k < 4; ++k)
            out.put(at + 16 + k * 4, instance.rotation[k]);
        const size_t name = out.reserve(instance.name.size() + 1);
        // Name offsets are 16-bit and count from the name table's start. With two instances the
        // table takes 4 + 8 + 4 = 16 bytes, so a first name "a" is at 16 and, after its
        // terminator, the second at 18.
        out.put(nameTable + 4 + n * 4 + i * 2, uint16_t(name - nameTable));
        out.putBytes(name, instance.name.c_str(), instance.name.size() + 1);
    }
    out.align(4);
    for (size_t m = 0; m < meshes.size(); ++m) {
        out.align(4);
        // The record is reserved before writeMesh appends the mesh's arrays, so it precedes them
        // and its offsets come out positive.
        const size_t record = out.reserve(28);
        out.put(meshTable + m * 4, int32_t(record));
        writeMesh(out, record, meshes[m]);
    }
    out.put(0, int32_t(meshTable));
    out.put(4, int32_t(n));
    out.put(8, int32_t(instanceToMesh));
    out.put(12, int32_t(records));
    out.put(16, int32_t(nameTable));
    return out.take();
}

bool parseDescription(const std::string& text, Description* out, std::string* error)
{
    // Filled locally and moved out at the end, so a failed parse leaves *out untouched.
    Description d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++number;
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string item;
        if (!(words >> item))
            continue;
        if (item == "mesh") {
            d.meshes.emplace_back();
        } else if (item == "vertex" || item == "triangle") {
            if (d.meshes.empty())
                return fail(item + " before the first mesh");
            Mesh& mesh = d.meshes.back();
            if (item == "vertex") {
                Vec3 v;
                if (!(words >> v.x >> v.y >> v.z) || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return fail("a vertex is three finite numbers");
                // Keeps every index within 0 to 65535, so the uint16_t casts for triangles lose
                // nothing.
                if (mesh.vertices.size() >= 65536)
                    return fail("a mesh holds at most 65536 vertices");
                mesh.vertices.push_back(v);
            } else {
                long a, b, c;
                if (!(words >> a >> b >> c))
                    return fail("a triangle is three vertex indices");
                const long count = long(mesh.vertices.size());
                // Checked against the vertices read so far, so a triangle must follow the vertices
                // it uses.
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count)
                    return fail("a triangle's vertex lies outside the mesh's " + std::to_string(count));
                mesh.triangles.push_back({uint16_t(a), uint16_t(b), uint16_t(c)});
            }
        } else if (item == "instance") {
            Instance instance;
            long mesh;
            if (!(words >> instance.name >> mesh))
                return fail("an instance is a name and a mesh");
            // Likewise, an instance must come after the mesh it names; meshes count from 0 in
            // order of appearance.
            if (mesh < 0 || mesh >= long(d.meshes.size()))
                return fail("instance " + instance.name + " names no mesh");
            instance.mesh = int32_t(mesh);
            Vec3& p = instance.position;
            // The place is optional, but once x is given, y and z must follow. The text has no
            // rotation, so that keeps the value Instance starts with.
            if (words >> p.x) {
                if (!(words >> p.y >> p.z) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    return fail("an instance's place is three finite numbers");
            }
            d.instances.push_back(instance);
        } else {
            return fail("unknown item " + item);
        }
        std::string extra;
        // Surplus words are refused, not dropped: "vertex 1 2 3 4" fails on the 4.
        if (words >> extra)
            return fail("more than the item holds: " + extra);
    }
    *out = std::move(d);
    return true;
}

std::vector<uint8_t> writeDescription(const Description& description)
{
    return write(description.meshes, description.instances);
}

} // namespace collisionblob
