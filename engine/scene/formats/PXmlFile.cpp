/*
 * Reads and writes the scene tree as XML text. On reading, readToken cuts the stream into tokens,
 * nextElement runs them through a small state machine that reports elements and stores their
 * attributes, and readData takes the numbers or raw bytes of an element's content. On writing, a
 * start tag is left open in m_openTag so that attributes can follow, and the next child, data or
 * end tag closes it. Order therefore matters: readHeader or beginWrite comes first, and attributes
 * come before content.
 */
#include "engine/scene/formats/PXmlFile.h"

#include "engine/scene/files/PStream.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// PDatabase::load knows a text file by "<?xml" at its start, so nothing may be written ahead of
// this.
constexpr const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

bool isXmlBlank(int32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Values per line and the printf form of each scalar type's values.
struct XmlScalarForm {
    uint32_t scalar;
    int32_t perLine;
};
// The ids are those handled in readData and writeData: 0 float, 24 half float, 4 and 20 32-bit, 8,
// 12 and 32 16-bit, 16 a hex byte. Id 28, raw bytes, is written before the table is consulted. A
// new id needs an entry here and a case in both methods.
constexpr XmlScalarForm kXmlScalarForms[] = {{0, 8}, {24, 8}, {4, 16}, {20, 16}, {8, 16}, {32, 16}, {12, 16}, {16, 32}};

int32_t xmlValuesPerLine(uint32_t scalar)
{
    for (const XmlScalarForm& form : kXmlScalarForms)
        if (form.scalar == scalar)
            return form.perLine;
    // Zero marks a type without a text form; writeData turns it into kPInvalid before it would
    // divide by it.
    return 0;
}

} // namespace

// A constructor cannot return a result, so a failed allocation is kept in m_status, which
// readHeader and beginWrite hand back before they do anything else.
PXmlFile::PXmlFile(PStream* stream, PDatabase* database) : PFileFormat(stream, database)
{
    m_token = static_cast<char*>(sceneAlloc(kFirstTokenBytes));
    if (!m_token)
        m_status = kPOutOfMemory;
    else
        m_tokenCapacity = kFirstTokenBytes;
}

PXmlFile::~PXmlFile()
{
    sceneFree(m_token);
}

const PElementType* PXmlFile::getType() const
{
    return &PTypes::XML_FILE;
}

int64_t PXmlFile::bytesLeft() const
{
    const int64_t size = m_stream->size();
    return size < 0 ? 0 : size - m_consumed;
}

// Moves the exponent from bias 127 to bias 15 and cuts the mantissa from 23 bits to 10 without
// rounding. For 1.0 the exponent is 127, so e is 15 and the result 0x3C00.
uint16_t PXmlFile::halfFromFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const int32_t exponent = int32_t((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity has an empty mantissa and keeps it. For a NaN bit 0x200 is forced, or one with only
    // low bits set would shift down to infinity.
    if (exponent == 0xFF)
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0));
    const int32_t e = exponent - 127 + 15;
    if (e >= 0x1F)
        return uint16_t(sign | 0x7C00u); // too large: infinity
    if (e <= 0) {
        // Without this cut a tiny value would make the shift by 14 - e below reach 32 or more,
        // which is undefined for a 32-bit word.
        if (e < -10)
            return sign; // below the smallest subnormal
        // A subnormal has no implicit leading bit, so it is made explicit here. For 2^-15, e is 0
        // and 0x800000 >> 14 is 0x200, that is 512 steps of 2^-24.
        const uint32_t full = mantissa | 0x800000u;
        return uint16_t(sign | (full >> (14 - e)));
    }
    return uint16_t(sign | uint32_t(e) << 10 | (mantissa >> 13));
}

float PXmlFile::floatFromHalf(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent == 0) {
        // Zero is split off because the loop below waits for a set bit and would not end without
        // one. Mantissa 0x200 takes one shift, leaves e at 0 and gives exponent field 112, which
        // is 2^-15.
        if (mantissa == 0) {
            bits = sign;
        } else {
            int32_t e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
        }
    } else {
        bits = sign | uint32_t(exponent - 15 + 127) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Reading.

bool PXmlFile::storeTokenChar(char c)
{
    // Growing at length + 2 keeps a byte free for the terminator that readToken adds. The buffer
    // doubles each time, and one that has already reached kMaxTokenBytes fails the read as
    // corrupt.
    if (m_tokenLength + 2 >= m_tokenCapacity) {
        if (m_tokenCapacity >= kMaxTokenBytes)
            return fail(kPCorrupt);
        const int32_t grown = m_tokenCapacity * 2;
        auto* token = static_cast<char*>(sceneAlloc(grown));
        if (!token)
            return fail(kPOutOfMemory);
        std::memcpy(token, m_token, size_t(m_tokenLength));
        sceneFree(m_token);
        m_token = token;
        m_tokenCapacity = grown;
    }
    m_token[m_tokenLength++] = c;
    return true;
}

// A token ends at a blank, at '=' or just after '>', and quoted text is one token without its
// quotes. A NODE start tag with id="a b" gives "<NODE", "id", "a b" and ">". False means the
// stream ended before a token began, or storing a character failed.
bool PXmlFile::readToken()
{
    m_tokenLength = 0;
    int32_t c;
    auto next = [this]() {
        if (m_pushedBack >= 0) {
            const int32_t again = m_pushedBack;
            m_pushedBack = -1;
            return again;
        }
        const int32_t byte = m_stream->readByte();
        m_consumed += byte >= 0 ? 1 : 0;
        return byte;
    };
    do {
        c = next();
    } while (isXmlBlank(c));
    if (c < 0)
        return false;
    bool quoted = false;
    for (; c >= 0; c = next()) {
        if (quoted) {
            if (c == '"')
                break;
            if (!storeTokenChar(char(c)))
                return false;
            continue;
        }
        if (c == '"') {
            if (m_tokenLength > 0) {
                // The quote opens the next token, so it is handed back; it was added to m_consumed
                // when first read and is not counted again.
                m_pushedBack = c;
                break;
            }
            quoted = true;
            continue;
        }
        if (isXmlBlank(c) || c == '=')
            break;
        if (!storeTokenChar(char(c)))
            return false;
        if (c == '>')
            break;
    }
    m_token[m_tokenLength] = 0;
    return true;
}

void PXmlFile::storeValue(const PAttributeDesc* desc)
{
    const uint32_t id = *desc->id;
    uint8_t* value = slot(id);
    if (!value)
        return;
    switch (desc->kind) {
    case kPValueInt: {
        const int32_t v = int32_t(std::strtol(m_token, nullptr, 10));
        std::memcpy(value, &v, 4);
        break;
    }
    case kPValueString: {
        // Text longer than the slot is cut so that the terminator still fits.
        const int32_t n = m_tokenLength < kStringSlotBytes - 1 ? m_tokenLength : kStringSlotBytes - 1;
        std::memcpy(value, m_token, size_t(n));
        value[n] = 0;
        break;
    }
    case kPValueFloat:
    case kPValueFloat2:
    case kPValueFloat3:
    case kPValueFloat4: {
        // Relies on the kinds Float2 to Float4 being consecutive: Float3 gives 1 + 2 = 3. Missing
        // numbers become 0, since strtof converts nothing and stays where it is, so "1 2" for a
        // Float3 stores 1, 2, 0.
        const int32_t count = desc->kind == kPValueFloat ? 1 : desc->kind - kPValueFloat2 + 2;
        float floats[4] = {0, 0, 0, 0};
        const char* at = m_token;
        for (int32_t i = 0; i < count; ++i) {
            char* end;
            floats[i] = std::strtof(at, &end);
            at = end;
        }
        std::memcpy(value, floats, size_t(count) * 4);
        break;
    }
    default:
        return;
    }
    setPresent(id);
}

// On true, m_current is the element type, END_MARKER for an end if reportEnds is set, or null for
// text content. A start tag is reported only at its '>', when its attributes are already stored.
// False means the end of the stream or a failure, which m_readError tells apart.
bool PXmlFile::nextElement(bool reportEnds)
{
    m_readError = kPOk;
    // A self-closing tag has no end tag in the stream, so its end is supplied here, on the call
    // after the element was reported.
    if (m_selfClosed) {
        m_selfClosed = false;
        if (reportEnds) {
            m_current = &PTypes::END_MARKER;
            return true;
        }
    }
    while (readToken()) {
        const char* token = m_token;
        const bool closesTag = m_tokenLength > 0 && token[m_tokenLength - 1] == '>';
        const bool closesItself = closesTag && m_tokenLength > 1 && token[m_tokenLength - 2] == '/';
        switch (m_state) {
        case State::kExpectTag: {
            if (token[0] != '<') {
                if (m_skipDepth > 0)
                    continue;
                m_current = nullptr; // text: the numbers of raw data
                return true;
            }
            // Presence is dropped at each tag, start or end, so a caller must take an element's
            // attributes before asking for the next one.
            clearPresence();
            if (token[1] == '/') {
                if (m_skipDepth > 0) {
                    --m_skipDepth;
                    continue;
                }
                if (reportEnds) {
                    m_current = &PTypes::END_MARKER;
                    return true;
                }
                continue;
            }
            // A self-closing NODE tag without blanks is 7 characters: dropping '<' leaves 6,
            // dropping the two closing characters leaves 4, and the terminator lands right after
            // the name.
            int32_t nameLength = m_tokenLength - 1;
            if (closesItself)
                nameLength -= 2;
            else if (closesTag)
                nameLength -= 1;
            m_token[1 + nameLength] = 0;
            const PElementType* type = m_skipDepth > 0 ? nullptr : PElementType::find(m_token + 1);
            // The depth counts open elements from the unknown one inwards, known types included. A
            // NODE inside an unknown element takes it through 1, 2, 1 and back to 0 at the unknown
            // element's end tag.
            if (!type || m_skipDepth > 0)
                ++m_skipDepth; // skipped with everything inside it
            m_current = type;
            if (!closesTag) {
                m_state = State::kInTag;
                continue;
            }
            if (closesItself) {
                if (!type) {
                    --m_skipDepth;
                    continue;
                }
                m_selfClosed = true;
            }
            if (type)
                return true;
            continue;
        }
        case State::kInTag:
            if (closesTag) {
                m_state = State::kExpectTag;
                if (m_skipDepth > 0) {
                    if (closesItself)
                        --m_skipDepth;
                    continue;
                }
                m_selfClosed = closesItself;
                return true;
            }
            // An unknown attribute gives null, but its value still has to be read past, so the
            // state moves on either way.
            m_attribute = m_skipDepth > 0 || !m_current ? nullptr : m_current->findAttribute(m_token);
            m_state = State::kExpectValue;
            continue;
        case State::kExpectValue:
            if (m_attribute) {
                if (m_attribute->kind < kPValueInt || m_attribute->kind > kPValueFloat4)
                    return fail(kPCorrupt);
                storeValue(m_attribute);
            }
            m_state = State::kInTag;
            continue;
        }
    }
    m_current = nullptr;
    return false;
}

// The declaration and the PSSGFILE root must come in this order. The reader is then inside the
// root, and the next nextElement call goes on with its content.
PResult PXmlFile::readHeader()
{
    if (m_status != kPOk)
        return m_status;
    if (!nextElement(false) || m_current != &PTypes::XML_DECLARATION)
        return kPCorrupt;
    if (!nextElement(false) || m_current != &PTypes::PSSGFILE)
        return kPCorrupt;
    return kPOk;
}

PResult PXmlFile::readData(uint32_t dataType, void* destination, uint32_t elementCount)
{
    const PDataType* type = PDataType::get(dataType);
    if (!type || !destination)
        return kPNullPointer;
    auto* out = static_cast<uint8_t*>(destination);
    if (type->scalarTypeId == 28) {
        int32_t c;
        // Reads straight from the stream, which readToken leaves just behind the start tag's '>'.
        // The length comes from elementCount and not from the closing quote, so the bytes may
        // themselves contain quotes.
        while ((c = m_stream->readByte()) >= 0 && c != '"')
            ++m_consumed;
        if (c < 0)
            return kPCorrupt;
        ++m_consumed;
        const int64_t want = int64_t(elementCount) * type->elementSize;
        if (m_stream->read(out, want) != want)
            return kPCorrupt;
        m_consumed += want;
        while ((c = m_stream->readByte()) >= 0 && c != '"')
            ++m_consumed;
        m_consumed += c >= 0 ? 1 : 0;
        m_current = nullptr;
        return kPOk;
    }
    const int64_t values = int64_t(elementCount) * type->componentCount;
    for (int64_t i = 0; i < values; ++i) {
        if (!readToken())
            return m_readError ? m_readError : kPCorrupt;
        // A tag at this point means the element holds fewer values than were asked for.
        if (m_token[0] == '<')
            return kPCorrupt;
        switch (type->scalarTypeId) {
        case 0: {
            const float v = std::strtof(m_token, nullptr);
            std::memcpy(out, &v, 4);
            break;
        }
        case 24: {
            const uint16_t v = halfFromFloat(std::strtof(m_token, nullptr));
            std::memcpy(out, &v, 2);
            break;
        }
        case 4:
        case 20: {
            // Going through 64 bits accepts signed and unsigned text alike: -1 and 4294967295 both
            // store 0xFFFFFFFF.
            const uint32_t v = uint32_t(std::strtoll(m_token, nullptr, 10));
            std::memcpy(out, &v, 4);
            break;
        }
        case 8:
        case 12:
        case 32: {
            const uint16_t v = uint16_t(std::strtol(m_token, nullptr, 10));
            std::memcpy(out, &v, 2);
            break;
        }
        case 16:
            *out = uint8_t(std::strtoul(m_token, nullptr, 16));
            break;
        default:
            break; // NULL: the token is read, nothing stored
        }
        out += type->componentSize;
    }
    m_current = nullptr;
    return kPOk;
}

// Writing.

PResult PXmlFile::put(const char* text)
{
    return m_stream->write(text, int64_t(std::strlen(text))) ? kPOk : kPUnknownError;
}

PResult PXmlFile::putFormat(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n >= 0 && m_stream->write(text, n) ? kPOk : kPUnknownError;
}

// With no tag open this does nothing and succeeds, so each method that writes content or an end
// can call it first.
PResult PXmlFile::closeStartTag()
{
    if (!m_openTag)
        return kPOk;
    m_openTag = nullptr;
    return put(">\n");
}

PResult PXmlFile::beginWrite(bool)
{
    if (m_status != kPOk)
        return m_status;
    // Keeps the version up to its first blank, so "1.2.3 x" is written as 1.2.3, and falls back to
    // 0.0.0 when there is no blank.
    const char* version = sceneVersion();
    const char* blank = std::strchr(version, ' ');
    char text[64];
    if (blank)
        std::snprintf(text, sizeof text, "%.*s", int(blank - version), version);
    else
        std::snprintf(text, sizeof text, "0.0.0");
    PResult result = put(kXmlDeclaration);
    return result == kPOk ? putFormat("<PSSGFILE version=\"%s\" >\n", text) : result;
}

PResult PXmlFile::endWrite()
{
    const PResult result = closeStartTag();
    return result == kPOk ? put("</PSSGFILE>\n") : result;
}

PResult PXmlFile::beginElement(const PElementType* type)
{
    if (!type || !type->getName())
        return kPUnknownError;
    PResult result = closeStartTag();
    if (result == kPOk)
        result = putFormat("<%s ", type->getName());
    if (result == kPOk)
        m_openTag = type;
    return result;
}

// Ends an element that has neither children nor data. It stands in place of endElement and belongs
// right after the attributes, while the start tag is still open.
PResult PXmlFile::closeElement()
{
    m_openTag = nullptr;
    return put(" />\n");
}

PResult PXmlFile::endElement(const PElementType* type)
{
    if (!type || !type->getName())
        return kPUnknownError;
    const PResult result = closeStartTag();
    return result == kPOk ? putFormat("</%s>\n", type->getName()) : result;
}

// Works only between beginElement and the element's first content; once the start tag is closed
// m_openTag is null and the call fails with kPCorrupt.
PResult PXmlFile::writeAttribute(uint32_t attributeId, int32_t kind, const void* value)
{
    if (!value)
        return kPNullPointer;
    const PAttributeDesc* desc = PElementType::attributeById(attributeId);
    if (!m_openTag || !desc)
        return kPCorrupt;
    if (!desc->name)
        return kPUnknownError;
    if (kind < kPValueInt || kind > kPValueFloat4)
        return kPInsufficientInformation;
    PResult result = putFormat("%s=\"", desc->name);
    if (result != kPOk)
        return result;
    const float* floats = static_cast<const float*>(value);
    switch (kind) {
    case kPValueInt:
        result = putFormat("%d", *static_cast<const int32_t*>(value));
        break;
    case kPValueString: {
        const char* text = static_cast<const char*>(value);
        if (std::strchr(text, '"'))
            return kPInvalid; // no escape could carry it
        result = put(text);
        break;
    }
    default: {
        const int32_t count = kind == kPValueFloat ? 1 : kind - kPValueFloat2 + 2;
        // Ten significant digits are more than the nine a finite 32-bit float needs to read back
        // unchanged. The blanks between the numbers are skipped by strtof in storeValue.
        for (int32_t i = 0; i < count && result == kPOk; ++i)
            result = putFormat(i ? " %.9e" : "%.9e", double(floats[i]));
        break;
    }
    }
    return result == kPOk ? put("\" ") : result;
}

PResult PXmlFile::writeLinkAttribute(uint32_t attributeId, int32_t kind, const PLink& link)
{
    if (kind != kPValueLink)
        return kPInsufficientInformation;
    char text[kStringSlotBytes];
    if (const PResult result = linkText(link, text, kStringSlotBytes))
        return result;
    return writeAttribute(attributeId, kPValueString, text);
}

PResult PXmlFile::writeData(uint32_t dataType, const void* source, uint32_t elementCount)
{
    const PDataType* type = PDataType::get(dataType);
    if (!type || !source)
        return kPNullPointer;
    PResult result = closeStartTag();
    if (result != kPOk)
        return result;
    const auto* in = static_cast<const uint8_t*>(source);
    if (type->scalarTypeId == 28) {
        result = put("\"");
        if (result == kPOk && !m_stream->write(in, int64_t(elementCount) * type->elementSize))
            result = kPUnknownError;
        return result == kPOk ? put("\"") : result;
    }
    const int32_t perLine = xmlValuesPerLine(type->scalarTypeId);
    if (perLine == 0)
        return kPInvalid;
    const int64_t values = int64_t(elementCount) * type->componentCount;
    for (int64_t i = 0; i < values && result == kPOk; ++i) {
        // The break goes before a value, not after, so the data does not end in an empty line:
        // floats break before values 8, 16 and so on.
        if (i > 0 && i % perLine == 0)
            result = put("\n");
        if (result != kPOk)
            break;
        switch (type->scalarTypeId) {
        case 0: {
            float v;
            std::memcpy(&v, in, 4);
            // The blank after the number is needed: readToken does not stop at '<', so a number
            // set against the end tag would merge with it into one token.
            result = putFormat("%.9e ", double(v));
            break;
        }
        case 24: {
            uint16_t v;
            std::memcpy(&v, in, 2);
            result = putFormat("%.9e ", double(floatFromHalf(v)));
            break;
        }
        case 4:
        case 20: {
            int32_t v;
            std::memcpy(&v, in, 4);
            result = putFormat("%d ", v);
            break;
        }
        case 8:
        case 32: {
            int16_t v;
            std::memcpy(&v, in, 2);
            result = putFormat("%d ", int32_t(v));
            break;
        }
        case 12: {
            uint16_t v;
            std::memcpy(&v, in, 2);
            result = putFormat("%d ", int32_t(v));
            break;
        }
        default:
            // Only id 16 gets here, because the table lookup above has already refused the ids
            // that have no case.
            result = putFormat("%x ", unsigned(*in));
            break;
        }
        in += type->componentSize;
    }
    // The end tag follows the last value's blank on the same line.
    return result;
}
