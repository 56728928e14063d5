// Fuzzes the string-table loader with arbitrary image bytes, the way a
// damaged or altered "strings/strings_en" reaches it.
//
// The bytes live in an allocation of exactly their size, so any read past
// them meets AddressSanitizer's red zone. Each input starts from an empty
// table and leaves it empty.
#include "engine/asset/content/paStringTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    memcpy(exact.get(), data, size);
    const bool whole = addStringTableImage(exact.get(), size);
    // Every pair takes at least its two length words.
    check(getStringTableCount() <= int32_t(size / 8));
    check(whole || size < 4 || getStringTableCount() <= int32_t((size - 4) / 8));
    for (const char* key : {"", "a", "Title", "\x80"}) {
        const char* text = Localise(key);
        check(text != nullptr);
        (void)strlen(text);
    }
    releaseStringTable();
    check(getStringTableCount() == 0);
    return 0;
}
