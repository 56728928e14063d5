/*
 * Turns a ShaderDesc into a shader blob and back, and looks up constants by name. A blob is a run
 * of 32-bit words: a version token, a comment with the constant table, an optional comment with
 * GLSL text, an optional input declaration and an end token. Apart from the version token, the low
 * half of a token is its kind and the high half the number of words that follow it. BlobWriter and
 * BlobReader handle the bytes, little end first, and a pair of recursive functions handles
 * constants with their members. The reader checks counts, enum values and register ranges before
 * it accepts them, so a change of layout must be made on both sides.
 */
#include "platform/gfx/fx/shader_blob.h"

#include <cstring>

namespace plat::gfx::fx {

namespace {

// The version token keeps the program's kind and version in its high half, where the other tokens
// keep a word count.
constexpr uint32_t kOpVersion = 0xFFF0;
constexpr uint32_t kOpComment = 0xFFFE;
constexpr uint32_t kOpDcl = 0x001F;
constexpr uint32_t kOpEnd = 0xFFFF;
constexpr uint32_t kTableTag = 0x42415443; // "CTAB"
constexpr uint32_t kGlslTag = 0x4C534C47;  // "GLSL"
// A table holds at most this many constants, members included.
constexpr uint32_t kMaxTableConstants = 4096;

// Appends little-endian values to a vector it does not own, so the byte order is the same on any
// host.
class BlobWriter {
public:
    explicit BlobWriter(std::vector<uint8_t>* out) : m_out(out) {}
    void u8(uint8_t v) { m_out->push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    // Overwrites four bytes already written, for a length known only once its contents are out;
    // `at` + 4 must not pass the end.
    void patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            (*m_out)[at + i] = uint8_t(v >> (8 * i));
    }
    size_t size() const { return m_out->size(); }

private:
    std::vector<uint8_t>* m_out;
};

// A constant is its name's length and text, five single bytes, four 16-bit values and then its
// members in the same form. A one-letter constant without members takes 2 + 1 + 5 + 8 = 16 bytes.
// On false, part of it is already written, and writeShaderBlob clears the output.
bool writeBlobConstant(BlobWriter& w, const ConstantDesc& c, uint32_t depth)
{
    // Both sizes are stored in 16 bits and would be cut short if larger. The depth limit is the
    // reader's too, so nothing is written that it would refuse for nesting.
    if (c.name.size() > 0xFFFF || c.members.size() > 0xFFFF || depth > kMaxStructDepth)
        return false;
    w.u16(uint16_t(c.name.size()));
    for (char ch : c.name)
        w.u8(uint8_t(ch));
    w.u8(uint8_t(c.set));
    w.u8(uint8_t(c.cls));
    w.u8(uint8_t(c.type));
    w.u8(c.rows);
    w.u8(c.columns);
    w.u16(c.registerIndex);
    w.u16(c.registerCount);
    w.u16(c.elements);
    w.u16(uint16_t(c.members.size()));
    for (const ConstantDesc& m : c.members)
        if (!writeBlobConstant(w, m, depth + 1))
            return false;
    return true;
}

// A cursor over bytes it does not own. m_at stays at or below m_size as long as skip is given
// checked lengths, and text depends on that for its subtraction. A failed read may have moved the
// cursor, so callers give up at the first false.
class BlobReader {
public:
    BlobReader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool u8(uint8_t* v)
    {
        if (m_at >= m_size)
            return false;
        *v = m_bytes[m_at++];
        return true;
    }
    bool u16(uint16_t* v)
    {
        uint8_t a, b;
        if (!u8(&a) || !u8(&b))
            return false;
        *v = uint16_t(a | b << 8);
        return true;
    }
    bool u32(uint32_t* v)
    {
        uint16_t a, b;
        if (!u16(&a) || !u16(&b))
            return false;
        *v = uint32_t(a) | uint32_t(b) << 16;
        return true;
    }
    bool text(size_t length, std::string* out)
    {
        if (length > m_size - m_at)
            return false;
        out->assign(reinterpret_cast<const char*>(m_bytes + m_at), length);
        m_at += length;
        return true;
    }
    // Callers check the length first.
    void skip(size_t length) { m_at += length; }
    size_t at() const { return m_at; }

private:
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at = 0;
};

// How many registers a set has in a program of this kind; a constant must fit wholly inside.
uint32_t registerLimit(RegisterSet set, ShaderKind kind)
{
    switch (set) {
    case RegisterSet::Float4:
        return floatRegisterCount(kind);
    case RegisterSet::Sampler:
        return kind == ShaderKind::Vertex ? 4 : 16;
    case RegisterSet::Bool:
    case RegisterSet::Int4:
        return 16;
    }
    // Reached only by a value outside the enum; the limit of 0 then refuses any constant that
    // occupies a register.
    return 0;
}

// Reads what writeBlobConstant wrote, checking as it goes. *budget is shared by the whole table
// and drops by one for each constant or member, so nested member counts cannot multiply into a
// huge tree; the depth limit bounds the recursion itself.
bool readBlobConstant(BlobReader& r, ShaderKind kind, uint32_t depth, uint32_t* budget, ConstantDesc* c)
{
    if (depth > kMaxStructDepth || *budget == 0)
        return false;
    --*budget;
    uint16_t nameLength, registerIndex, registerCount, elements, members;
    uint8_t set, cls, type, rows, columns;
    if (!r.u16(&nameLength) || !r.text(nameLength, &c->name) || !r.u8(&set) || !r.u8(&cls) || !r.u8(&type) ||
        !r.u8(&rows) || !r.u8(&columns) || !r.u16(&registerIndex) || !r.u16(&registerCount) || !r.u16(&elements) ||
        !r.u16(&members))
        return false;
    // The raw bytes are compared before they are cast, with Sampler, Struct and SamplerCube taken
    // as the highest values of their enums; a value added after one of them would be refused here.
    // Members must be present for a struct and absent for everything else.
    if (set > uint8_t(RegisterSet::Sampler) || cls > uint8_t(ConstantClass::Struct) ||
        type > uint8_t(ConstantType::SamplerCube) || elements == 0 || rows == 0 || rows > 4 || columns == 0 ||
        columns > 4 || (members != 0) != (cls == uint8_t(ConstantClass::Struct)))
        return false;
    c->set = RegisterSet(set);
    c->cls = ConstantClass(cls);
    c->type = ConstantType(type);
    c->rows = rows;
    c->columns = columns;
    c->registerIndex = registerIndex;
    c->registerCount = registerCount;
    c->elements = elements;
    // Added in 32 bits, since 65535 + 1 would wrap to 0 in 16 and pass.
    if (uint32_t(registerIndex) + registerCount > registerLimit(c->set, kind))
        return false;
    c->members.clear();
    for (uint32_t i = 0; i < members; ++i) {
        ConstantDesc member;
        if (!readBlobConstant(r, kind, depth + 1, budget, &member))
            return false;
        c->members.push_back(std::move(member));
    }
    return true;
}

// `size` is the comment's payload without its token. On failure *out may hold the constants read
// so far.
bool readBlobTable(const uint8_t* bytes, size_t size, ShaderKind kind, std::vector<ConstantDesc>* out)
{
    BlobReader r(bytes, size);
    uint32_t tag, count;
    if (!r.u32(&tag) || tag != kTableTag || !r.u32(&count) || count > kMaxTableConstants)
        return false;
    uint32_t budget = kMaxTableConstants;
    for (uint32_t i = 0; i < count; ++i) {
        ConstantDesc c;
        if (!readBlobConstant(r, kind, 0, &budget, &c))
            return false;
        out->push_back(std::move(c));
    }
    // Only the padding to a word may follow.
    return size - r.at() < 4;
}

} // namespace

uint32_t floatRegisterCount(ShaderKind kind)
{
    return kind == ShaderKind::Vertex ? kVertexFloatRegisters : kPixelFloatRegisters;
}

// Needs four readable bytes; memcpy is used because the pointer need not be aligned for a 32-bit
// read.
static uint32_t tagAt(const uint8_t* bytes)
{
    uint32_t tag = 0;
    std::memcpy(&tag, bytes, 4); // little-endian hosts only, as the writer
    return tag;
}

// Replaces *out. Every failure leaves it empty, never with half a blob.
bool writeShaderBlob(const ShaderDesc& desc, std::vector<uint8_t>* out)
{
    out->clear();
    if (desc.inputs.size() > kMaxInputSemantics)
        return false;
    BlobWriter w(out);
    // Kind from bit 16, minor version from bit 24, major from bit 28; the reader takes them apart
    // the same way.
    w.u32(kOpVersion | uint32_t(desc.kind) << 16 | uint32_t(desc.major) << 28 | uint32_t(desc.minor) << 24);
    const size_t commentAt = w.size();
    // Holds the place of the comment token, which needs the table's length and is patched in
    // below.
    w.u32(0);
    w.u32(kTableTag);
    w.u32(uint32_t(desc.constants.size()));
    for (const ConstantDesc& c : desc.constants)
        if (!writeBlobConstant(w, c, 0)) {
            out->clear();
            return false;
        }
    while (w.size() % 4)
        w.u8(0);
    // The token itself is not counted. A table with a single 16-byte constant ends at byte 32 with
    // its token at byte 4: 28 / 4 - 1 = 6 words, for the tag, the count and four words of
    // constant.
    const size_t words = (w.size() - commentAt) / 4 - 1;
    if (words > 0xFFFF) {
        out->clear();
        return false;
    }
    w.patch32(commentAt, kOpComment | uint32_t(words) << 16);
    if (!desc.glsl.empty()) {
        // Tag, byte length, text, padding: the comment's words.
        const size_t textWords = (desc.glsl.size() + 3) / 4 + 2;
        if (textWords > 0xFFFF) {
            out->clear();
            return false;
        }
        w.u32(kOpComment | uint32_t(textWords) << 16);
        w.u32(kGlslTag);
        w.u32(uint32_t(desc.glsl.size()));
        for (char ch : desc.glsl)
            w.u8(uint8_t(ch));
        while (w.size() % 4)
            w.u8(0);
    }
    if (!desc.inputs.empty()) {
        w.u32(kOpDcl | uint32_t(desc.inputs.size()) << 16);
        for (const InputSemantic& s : desc.inputs)
            w.u32(uint32_t(s.usage) | uint32_t(s.index) << 16);
    }
    w.u32(kOpEnd);
    return true;
}

// Parses into a local description and moves it out at the end, so *out is unchanged on failure.
// `out` may be null to check a blob without keeping it.
bool readShaderBlob(const uint8_t* bytes, size_t size, ShaderDesc* out)
{
    ShaderDesc desc;
    if (!bytes || size % 4 != 0)
        return false;
    BlobReader r(bytes, size);
    uint32_t token;
    if (!r.u32(&token) || (token & 0xFFFF) != kOpVersion)
        return false;
    const uint32_t kind = token >> 16 & 0xFF;
    desc.major = uint8_t(token >> 28);
    desc.minor = uint8_t(token >> 24 & 0xF);
    if ((kind != uint32_t(ShaderKind::Vertex) && kind != uint32_t(ShaderKind::Pixel)) || desc.major < 1 ||
        desc.major > 3)
        return false;
    desc.kind = ShaderKind(kind);
    bool table = false, inputs = false;
    for (;;) {
        if (!r.u32(&token))
            return false; // no end token
        const uint32_t op = token & 0xFFFF;
        const size_t words = token >> 16;
        if (op == kOpEnd) {
            // The end token must be the blob's last word, and a blob without a constant table is
            // refused even if all else is in order.
            if (words != 0 || r.at() != size || !table)
                return false;
            break;
        }
        // Every branch below reads its words straight from `bytes`, and skip does not check, so
        // this test has to come before them all.
        if (words > (size - r.at()) / 4)
            return false;
        // GLSL is recognised only after the table. An earlier one goes to readBlobTable, which
        // refuses its tag, and so the order of the two comments is fixed.
        if (op == kOpComment && table && words >= 2 && tagAt(bytes + r.at()) == kGlslTag) {
            uint32_t length = 0;
            std::memcpy(&length, bytes + r.at() + 4, 4);
            // A second GLSL comment and an empty one are refused. The length may use only the
            // words after the tag and length: 5 words leave at most 12 bytes.
            if (!desc.glsl.empty() || length == 0 || length > (words - 2) * 4)
                return false;
            desc.glsl.assign(reinterpret_cast<const char*>(bytes + r.at() + 8), length);
            // A NUL inside the text would end it early for code that takes it as a C string.
            if (desc.glsl.find('\0') != std::string::npos)
                return false;
        } else if (op == kOpComment) {
            if (table || !readBlobTable(bytes + r.at(), words * 4, desc.kind, &desc.constants))
                return false;
            table = true;
        } else if (op == kOpDcl) {
            if (inputs || desc.kind != ShaderKind::Vertex || words > kMaxInputSemantics)
                return false;
            inputs = true;
            for (size_t i = 0; i < words; ++i) {
                uint32_t w = 0;
                std::memcpy(&w, bytes + r.at() + 4 * i, 4); // little-endian hosts only, as the writer
                // The usage is in bits 0 to 7 and the index in bits 16 to 23; bits set anywhere
                // else make the blob invalid.
                if ((w & 0xFF) > uint32_t(DeclUsage::Sample) || (w & 0xFF00FF00u) != 0)
                    return false;
                desc.inputs.push_back(InputSemantic{DeclUsage(w & 0xFF), uint8_t(w >> 16)});
            }
        } else {
            return false;
        }
        // Moves past the whole payload whichever branch ran, as none of them advances this reader.
        r.skip(words * 4);
    }
    if (out)
        *out = std::move(desc);
    return true;
}

// Compares names at the top level only, not inside struct members, and answers the first match or
// null. The pointer leads into `constants` and lasts only while that vector is unchanged.
const ConstantDesc* findConstant(const std::vector<ConstantDesc>& constants, std::string_view name)
{
    for (const ConstantDesc& c : constants)
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace plat::gfx::fx
