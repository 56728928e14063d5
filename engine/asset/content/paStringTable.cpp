/*
 * Keeps one process-wide map from string keys to texts and answers lookups from it. Loading reads
 * a whole blob into a temporary buffer, parses its pairs with bounds checks, enters them in the
 * map and frees the buffer. Lookups point into the map's strings, or hand back the caller's own
 * key when there is no table or no match. No lock is taken here, so loading and releasing must not
 * overlap with lookups on other threads.
 */
#include "engine/asset/content/paStringTable.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paString.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <new>

namespace {

struct paStringTableSlot {
    paString key;
    paString value;
};
using paStringTableMap = paHashMap<paStringTableSlot, paStringKey>;

// Made on the first load and destroyed on release, so nothing of it outlives
// the memory system at exit.
paStringTableMap* s_table = nullptr;

paStringTableMap& table()
{
    if (!s_table)
        s_table = new (paAlloc(sizeof(paStringTableMap))) paStringTableMap();
    return *s_table;
}

// Builds the word byte by byte, so the data needs no alignment. *at must not exceed size, because
// the unsigned subtraction would wrap; on false it has not moved.
bool stringTableReadU32(const uint8_t* data, size_t size, size_t* at, uint32_t* value)
{
    if (size - *at < 4)
        return false;
    const uint8_t* p = data + *at;
    *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    *at += 4;
    return true;
}

// A length word and that many bytes; false when either runs past the data.
bool readBytes(const uint8_t* data, size_t size, size_t* at, const char** bytes, int32_t* length)
{
    uint32_t n;
    // The length is compared with what is left rather than added to *at, so a huge length cannot
    // wrap past the check. With 10 bytes left, n = 10 is taken and n = 11 is refused.
    if (!stringTableReadU32(data, size, at, &n) || n > size - *at)
        return false;
    *bytes = reinterpret_cast<const char*>(data + *at);
    *length = int32_t(n);
    *at += n;
    return true;
}

} // namespace

const char* Localise(const paString& key)
{
    if (!s_table || key.isNull())
        return key.isNull() ? "" : key.c_str();
    const paStringTableSlot* slot = s_table->find(key);
    return slot ? slot->value.c_str() : key.c_str();
}

const char* Localise(const char* key)
{
    // Unlike the paString overload, which answers an empty text, a null key comes back as null.
    if (!s_table || !key)
        return key;
    const paStringTableSlot* slot = s_table->find(paString::fromCString(key));
    return slot ? slot->value.c_str() : key;
}

bool addStringTableImage(const uint8_t* data, size_t size)
{
    if (size > kMaxStringTableBytes)
        return false;
    size_t at = 0;
    uint32_t count;
    if (!stringTableReadU32(data, size, &at, &count))
        return false;
    // Each pair takes at least its two length words, so the data bounds the
    // count whatever the count word says.
    const size_t most = (size - at) / 8;
    paStringTableMap& map = table();
    // Room is made once, before the pairs go in. With 100 pairs held, a count word of 5000 and 80
    // bytes left, most is 10, so 110 is wanted rather than 5100. Repeated keys only make this an
    // overestimate.
    const int64_t wanted = int64_t(map.getCount()) + int64_t(count < most ? count : most);
    if (wanted > map.getThreshold())
        map.resizeStringKeys(int32_t(wanted));
    for (uint32_t i = 0; i < count; ++i) {
        const char* key;
        const char* text;
        int32_t keyLength, textLength;
        if (!readBytes(data, size, &at, &key, &keyLength) || !readBytes(data, size, &at, &text, &textLength))
            return false;
        map.setStringValue(paString::fromChars(key, keyLength), paString::fromChars(text, textLength));
    }
    // Bytes after the last counted pair are ignored.
    return true;
}

bool loadStringTable(CBlobManager* source, const char* path)
{
    uint32_t sizes[2];
    if (!source || !source->getSizes(path, sizes))
        return false;
    // Added in 64 bits, so two large parts cannot wrap round to a small total that passes the
    // limit.
    const uint64_t total = uint64_t(sizes[0]) + sizes[1];
    if (total == 0 || total > kMaxStringTableBytes)
        return false;
    uint8_t* buffer = static_cast<uint8_t*>(paAlloc(int32_t(total)));
    // The two parts land back to back, so the image is one run of bytes.
    const paBlobRequest request = source->requestRead(path, buffer, buffer + sizes[0], false);
    int32_t status;
    while ((status = source->getStatus(request.token)) == kBlobInProgress)
        plat::sleepMilliseconds(1);
    const bool loaded = status == kBlobDone && addStringTableImage(buffer, size_t(total));
    paFree(buffer);
    return loaded;
}

void releaseStringTable()
{
    if (!s_table)
        return;
    // The strings go before the map that holds them. The map was built in a paAlloc block, so its
    // destructor is called by hand, and clearing the pointer lets a later load start a new table.
    s_table->destroyStringToString();
    s_table->~paStringTableMap();
    paFree(s_table);
    s_table = nullptr;
}

int32_t getStringTableCount()
{
    return s_table ? s_table->getCount() : 0;
}
