/*
 * Looks the wanted name up in the database first, then the name with successive counter suffixes
 * until a lookup finds nothing. Both constructors go through make, which picks inline or heap
 * storage and hands it to makeUnique. The counter is shared by the whole process and only sets
 * where the next search starts; the lookup decides.
 */
#include "engine/scene/objects/PUniqueName.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementType.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<uint32_t> s_suffixCounter{0};

constexpr int32_t kUniqueSuffixRoom = 8; // 32 bits in base 16

// The counter's letters, lowest digit first; nothing for 0.
int32_t writeUniqueSuffix(char* out, uint32_t counter)
{
    // Counter 18 (0x12) gives digit 2, then digit 1, so "CB"; a full 32-bit value gives eight
    // letters, which is what kUniqueSuffixRoom allows for.
    int32_t n = 0;
    for (; counter; counter >>= 4)
        out[n++] = char('A' + (counter & 15));
    out[n] = 0;
    return n;
}

} // namespace

uint32_t PUniqueName::getSuffixCounter()
{
    return s_suffixCounter.load(std::memory_order_relaxed);
}

void PUniqueName::setSuffixCounter(uint32_t value)
{
    s_suffixCounter.store(value, std::memory_order_relaxed);
}

PUniqueName::PUniqueName(PDatabase* database, const char* name)
{
    make(database, name);
}

PUniqueName::PUniqueName(PDatabase* database, FormatTag, const char* format, ...)
{
    char text[kFormatLimit + 1];
    va_list args;
    va_start(args, format);
    const int written = format ? std::vsnprintf(text, sizeof text, format, args) : -1;
    va_end(args);
    make(database, written < 0 ? nullptr : text);
}

PUniqueName::~PUniqueName()
{
    sceneFree(m_heap);
}

void PUniqueName::make(PDatabase* database, const char* name)
{
    if (!name) {
        m_result = kPNullPointer;
        return;
    }
    // The 32 extra bytes cover the suffix and the terminator: a name of 96 characters still fits
    // inline, one of 97 goes to the heap.
    const size_t size = std::strlen(name) + 32;
    char* buffer = m_inline;
    if (size > size_t(kInlineBytes)) {
        m_heap = static_cast<char*>(sceneAlloc(int64_t(size)));
        if (!m_heap) {
            m_result = kPOutOfMemory;
            return;
        }
        buffer = m_heap;
    }
    m_result = makeUnique(database, buffer, name, int32_t(size), -1);
    if (m_result == kPOk)
        m_text = buffer;
}

PResult PUniqueName::makeUnique(PDatabase* database, char* buffer, const char* name, int32_t bufferSize,
                                int32_t attempts)
{
    if (!buffer || !name || !database)
        return kPNullPointer;
    const size_t length = std::strlen(name);
    if (bufferSize < 0 || length + kUniqueSuffixRoom + 1 > size_t(bufferSize))
        return kPInsufficientData;
    std::memcpy(buffer, name, length + 1);
    uint32_t hash = PElementType::hashName(name);
    if (!database->findObjectHashed(hash, buffer))
        return kPOk;
    if (attempts == 0)
        return kPResourceUnavailable;
    uint32_t counter = s_suffixCounter.load(std::memory_order_relaxed);
    for (int32_t tried = 0; attempts < 0 || tried < attempts; ++tried, ++counter) {
        const int32_t n = writeUniqueSuffix(buffer + length, counter);
        // Carries the plain name's hash on over the suffix letters instead of hashing the whole
        // text again, so this step has to agree with PElementType::hashName.
        uint32_t suffixed = hash;
        for (int32_t i = 0; i < n; ++i)
            suffixed = suffixed * 33 + (uint32_t(static_cast<unsigned char>(buffer[length + i])) & 31u);
        if (!database->findObjectHashed(suffixed, buffer)) {
            // The suffix just used is stored, not the one after it, since a different name may
            // take the same suffix.
            s_suffixCounter.store(counter, std::memory_order_relaxed);
            return kPOk;
        }
    }
    s_suffixCounter.store(counter, std::memory_order_relaxed);
    buffer[length] = 0;
    return kPResourceUnavailable;
}
