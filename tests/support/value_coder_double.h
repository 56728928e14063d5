#pragma once
// The common part of stream coders that tests put in place of the range
// coder: every byte is a value of range 256 (its coded value written back),
// forwarded bytes are coded the same way, and a failure is a flag.
// Subclasses say what a value and a string do, and what the size is.
#include "engine/panet/codec/paStreamCoder.h"

#include <cstdint>

namespace tvtest {

class ValueCoderDouble : public paStreamCoder {
public:
    explicit ValueCoderDouble(int32_t mode) : m_mode(mode) {}
    void codeBytes(void* bytes, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            uint64_t v = static_cast<uint8_t*>(bytes)[i];
            codeValue(&v, 256);
            static_cast<uint8_t*>(bytes)[i] = uint8_t(v);
        }
    }
    void forward(void* bytes, int32_t count) override { codeBytes(bytes, count); }
    int32_t mode() const override { return m_mode; }
    bool isOk() const override { return !failed; }
    void setFailed() override { failed = true; }

    bool failed = false;

private:
    int32_t m_mode;
};

} // namespace tvtest
