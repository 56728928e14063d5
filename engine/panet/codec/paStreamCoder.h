#pragma once
// What a serialiser codes into or out of. The same calls write or read,
// depending on the coder's mode. A coder keeps an ok flag: once anything it
// codes is outside the format (a decoded value at or above its range, a
// string too long to code, bytes missing) it stays false, and the owner of
// the coded block drops the whole block.
#include <cstdint>

class paString;

class paStreamCoder {
public:
    static constexpr int32_t kModeRead = 0;
    static constexpr int32_t kModeWrite = 1;
    // Strings are coded with a length in range 128.
    static constexpr int32_t kMaxStringLength = 127;
    // The widest range codeValue takes; the serialiser splits wider ones.
    static constexpr uint64_t kMaxRange = uint64_t(1) << 32;

    virtual ~paStreamCoder();
    virtual void codeBytes(void* bytes, int32_t count) = 0;
    // One value in range n, 1 <= n <= 2^32. A decoded value at or above n
    // reads as 0 and clears the ok flag.
    virtual void codeValue(uint64_t* value, uint64_t n) = 0;
    virtual void codeString(paString* string, const paString* category) = 0;
    virtual void forward(void* bytes, int32_t count) = 0;
    virtual int32_t mode() const = 0;
    virtual int32_t size() const = 0;
    virtual bool isOk() const = 0;
    // Marks the coded block as outside the format.
    virtual void setFailed() = 0;
};
