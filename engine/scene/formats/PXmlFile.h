#pragma once
// The XML scene file: the same element tree as text, one XML element per
// scene element, attributes as XML attributes and raw data as text between
// the tags. Read with a small tokenizer of its own: no entities, escapes,
// comments or namespaces; quotes, blanks, "=", "<" and ">" are the syntax.
//
// The token buffer doubles from 2,048 bytes up to 1 MiB (then the load
// fails with 6); string values are cut at 4,095 bytes; the writer refuses a
// string holding '"' with 5, since the format has no escape for it.
#include "engine/scene/objects/PFileFormat.h"

#include <cstdint>

class PXmlFile : public PFileFormat {
public:
    static constexpr int32_t kFirstTokenBytes = 2048;
    static constexpr int32_t kMaxTokenBytes = 1 << 20;

    PXmlFile(PStream* stream, PDatabase* database);
    ~PXmlFile() override;

    const PElementType* getType() const override;

    PResult readHeader() override;
    bool nextElement(bool reportEnds) override;
    PResult readData(uint32_t dataType, void* destination, uint32_t elementCount) override;
    int64_t bytesLeft() const override;

    PResult beginWrite(bool measuring) override;
    PResult endWrite() override;
    PResult beginElement(const PElementType* type) override;
    PResult closeElement() override;
    PResult endElement(const PElementType* type) override;
    PResult writeAttribute(uint32_t attributeId, int32_t kind, const void* value) override;
    PResult writeLinkAttribute(uint32_t attributeId, int32_t kind, const PLink& link) override;
    PResult writeData(uint32_t dataType, const void* source, uint32_t elementCount) override;

    // binary16 from a float by truncation, and back.
    static uint16_t halfFromFloat(float value);
    static float floatFromHalf(uint16_t half);

private:
    enum class State { kExpectTag, kInTag, kExpectValue };

    // The next token into the buffer; false at the end of the stream or
    // when the token outgrows the buffer's limit (the read error is 6).
    bool readToken();
    bool storeTokenChar(char c);
    void storeValue(const PAttributeDesc* desc);
    PResult put(const char* text);
    PResult putFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    PResult closeStartTag();

    char* m_token = nullptr;
    int32_t m_tokenCapacity = 0;
    int32_t m_tokenLength = 0;
    int32_t m_pushedBack = -1; // a character to read again, -1 for none
    State m_state = State::kExpectTag;
    int32_t m_skipDepth = 0;
    bool m_selfClosed = false;
    const PAttributeDesc* m_attribute = nullptr;
    int64_t m_consumed = 0;

    const PElementType* m_openTag = nullptr; // writer: start tag still open
};
