/*
 * A text builder over a buffer supplied from outside, with a length kept beside the terminator.
 * Text beyond the capacity is cut by the append and assign calls, while insert and insertChar
 * refuse it whole. Most appending ends in appendChars, which does the cutting and terminates the
 * text. The terminator may sit at buffer[capacity], so the storage needs capacity + 1 characters.
 * Methods that change the text must keep length and terminator in step, because some searches use
 * one and some the other.
 */
#include "engine/core/text/paFixedString.h"

#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

inline bool fixedStringIsSlash(char c)
{
    return c == '/' || c == '\\';
}

// Lets eraseRange, keepRange and findLastOf take positions outside the text; they are pulled to 0
// or length.
inline int32_t clampIndex(int32_t index, int32_t length)
{
    return index < 0 ? 0 : (index > length ? length : index);
}

} // namespace

// The storage is kept by pointer, so it must outlive its use here, and it needs one character even
// for capacity 0.
void paFixedString::init(char* storage, int32_t capacity_)
{
    buffer = storage;
    capacity = capacity_;
    length = 0;
    buffer[0] = 0;
}

void paFixedString::clear()
{
    length = 0;
    buffer[0] = 0;
}

void paFixedString::assign(const char* text)
{
    if (text == buffer)
        return;
    size_t n = strlen(text);
    // Compared as size_t, so a length beyond int32_t is cut before it is narrowed.
    int32_t count = n < size_t(capacity) ? int32_t(n) : capacity;
    // The text may lie inside this buffer.
    memmove(buffer, text, size_t(count));
    length = count;
    buffer[length] = 0;
}

void paFixedString::assignFixed(const paFixedString& other)
{
    if (&other == this)
        return;
    int32_t count = other.length < capacity ? other.length : capacity;
    memmove(buffer, other.buffer, size_t(count));
    length = count;
    buffer[length] = 0;
}

void paFixedString::assignString(const paString& text)
{
    // A released handle holds no text; treat it as the empty one.
    if (text.isNull()) {
        clear();
        return;
    }
    clear();
    appendChars(text.c_str(), text.length());
}

void paFixedString::append(const char* text)
{
    size_t n = strlen(text);
    // This limit only makes the narrowing to int32_t fit; appendChars then cuts to the room that
    // is left.
    appendChars(text, n < size_t(capacity) ? int32_t(n) : capacity);
}

void paFixedString::appendFixed(const paFixedString& other)
{
    // Appending a builder to itself works: its old length is passed by value before the text
    // grows.
    appendChars(other.buffer, other.length);
}

void paFixedString::appendString(const paString& text)
{
    if (!text.isNull())
        appendChars(text.c_str(), text.length());
}

// Appends as many of the n characters as fit and drops the rest silently; a count of zero or less
// copies nothing.
void paFixedString::appendChars(const char* text, int32_t n)
{
    int32_t room = capacity - length;
    int32_t count = n < room ? n : room;
    if (count > 0) {
        // memmove: appending the builder's own text overlaps.
        memmove(buffer + length, text, size_t(count));
        length += count;
    }
    // Copying over the old end replaced the terminator, so it is written again.
    buffer[length] = 0;
}

void paFixedString::appendChar(char character)
{
    if (length >= capacity)
        return;
    buffer[length++] = character;
    buffer[length] = 0;
}

void paFixedString::appendInt(int32_t value)
{
    // "-2147483648" takes 11 characters and a terminator.
    char digits[16];
    int n = snprintf(digits, sizeof(digits), "%d", value);
    appendChars(digits, n);
}

void paFixedString::appendDouble(double value)
{
    // "%f" of the largest double is 317 characters with its sign.
    char digits[400];
    // Finite values get six decimals: 1.5 is appended as "1.500000".
    int n = snprintf(digits, sizeof(digits), "%f", value);
    if (n < 0)
        return;
    appendChars(digits, n < int(sizeof(digits)) ? n : int(sizeof(digits)) - 1);
}

void paFixedString::appendUInt64(uint64_t value)
{
    // The largest value, 18446744073709551615, has 20 digits.
    char digits[24];
    int n = snprintf(digits, sizeof(digits), "%llu", (unsigned long long)value);
    appendChars(digits, n);
}

// Replaces the text. The arguments must not point into this buffer, because it is overwritten
// while they are read. vsnprintf counts the terminator within capacity, so a capacity of 8 keeps 7
// characters here where append keeps 8.
void paFixedString::format(const char* fmt, ...)
{
    if (capacity > 0) {
        va_list args;
        va_start(args, fmt);
        int n = vsnprintf(buffer, size_t(capacity), fmt, args);
        va_end(args);
        if (n < 0)
            buffer[0] = 0;
    } else {
        buffer[0] = 0;
    }
    // Measured from the buffer, since vsnprintf returns the uncut length.
    length = int32_t(strlen(buffer));
}

// Returns the number of characters added, or -1 on a format error or when the text was cut; the
// part that fitted stays. With capacity 10 and length 7, room is 3: "abc" leaves "ab" appended and
// returns -1.
int paFixedString::appendFormat(const char* fmt, ...)
{
    int32_t start = length;
    int32_t room = capacity - start;
    if (room < 0)
        room = 0;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buffer + start, size_t(room), fmt, args);
    va_end(args);
    if (n < 0) {
        // Drops any partial output, so the earlier text is unchanged.
        buffer[start] = 0;
        return -1;
    }
    length = start + int32_t(strlen(buffer + start));
    // At most room - 1 characters fit; with no room only an empty result does.
    bool cut = room > 0 ? n >= room : n > 0;
    return cut ? -1 : n;
}

void paFixedString::formatInt(int32_t value)
{
    format("%d", value);
}

// Inserts all of the text or none, and returns the position just after it, or -1 for a bad
// position or too little room. "XY" put into "abcd" at 1 gives "aXYbcd" and returns 3. The text
// must not lie in this buffer, whose tail moves before the copy.
int32_t paFixedString::insert(const char* text, int32_t position)
{
    size_t n = strlen(text);
    if (position < 0 || position > length || n > size_t(capacity - length))
        return -1;
    // The extra 1 moves the terminator along with the tail.
    memmove(buffer + position + n, buffer + position, size_t(length - position) + 1);
    memcpy(buffer + position, text, n);
    length += int32_t(n);
    return position + int32_t(n);
}

int32_t paFixedString::insertChar(char character, int32_t position)
{
    if (position < 0 || position > length || length >= capacity)
        return -1;
    memmove(buffer + position + 1, buffer + position, size_t(length - position) + 1);
    buffer[position] = character;
    ++length;
    return position + 1;
}

// Removes the characters from `from` up to but not including `to`: 1 and 3 turn "abcd" into "ad".
// An empty or reversed range changes nothing.
void paFixedString::eraseRange(int32_t from, int32_t to)
{
    from = clampIndex(from, length);
    to = clampIndex(to, length);
    if (from >= to)
        return;
    memmove(buffer + from, buffer + to, size_t(length - to) + 1);
    length -= to - from;
}

// Keeps what eraseRange would remove for the same arguments, so an empty or reversed range clears
// the text.
void paFixedString::keepRange(int32_t from, int32_t to)
{
    from = clampIndex(from, length);
    to = clampIndex(to, length);
    if (from >= to) {
        clear();
        return;
    }
    memmove(buffer, buffer + from, size_t(to - from));
    length = to - from;
    buffer[length] = 0;
}

void paFixedString::replaceChar(char from, char to)
{
    for (int32_t i = 0; i < length; ++i) {
        if (buffer[i] == from)
            buffer[i] = to;
    }
}

bool paFixedString::replaceAll(const char* pattern, const char* replacement)
{
    int32_t patternLength = int32_t(strlen(pattern));
    int32_t replacementLength = int32_t(strlen(replacement));
    if (patternLength == 0)
        return true; // nothing to find; scanning would never advance

    // Equal lengths overwrite in place, with no tail to move and no capacity to check.
    if (patternLength == replacementLength) {
        int32_t position = 0;
        while (position < length) {
            int32_t found = findFrom(pattern, position);
            if (found < 0)
                break;
            memcpy(buffer + found, replacement, size_t(replacementLength));
            position = found + replacementLength;
        }
        return true;
    }

    int32_t position = 0;
    while (position < length) {
        int32_t found = findFrom(pattern, position);
        if (found < 0)
            break;
        eraseRange(found, found + patternLength);
        if (length + replacementLength > capacity)
            break;
        insert(replacement, found);
        // Resumes after the inserted text, so a replacement that contains the pattern is not
        // matched again: "a" to "aa" turns "aba" into "aabaa" and stops.
        position = found + replacementLength;
    }
    return true;
}

void paFixedString::toLower()
{
    for (int32_t i = 0; i < length; ++i)
        buffer[i] = char(tolower((unsigned char)buffer[i]));
}

bool paFixedString::equals(const char* text) const
{
    return strcmp(buffer, text) == 0;
}

bool paFixedString::startsWith(const char* text) const
{
    // Compares just the prefix length, so an empty text matches.
    return strncmp(buffer, text, strlen(text)) == 0;
}

bool paFixedString::endsWith(const char* text) const
{
    // The :: is needed to reach the free function, which the member of the same name hides.
    return ::endsWith(buffer, text);
}

bool paFixedString::contains(const char* text) const
{
    return strstr(buffer, text) != nullptr;
}

int32_t paFixedString::findFrom(const char* text, int32_t from) const
{
    if (from < 0)
        from = 0;
    // A start equal to length is allowed: an empty text is found there.
    if (from > length)
        return -1;
    const char* found = strstr(buffer + from, text);
    return found ? int32_t(found - buffer) : -1;
}

int32_t paFixedString::findFirstOf(int32_t from, const char* set) const
{
    if (from < 0)
        from = 0;
    for (int32_t i = from; i < length; ++i) {
        // strchr also matches the set's own terminator, so a zero character in the text has to be
        // ruled out first.
        if (buffer[i] && strchr(set, buffer[i]))
            return i;
    }
    return -1;
}

// Searches backwards from the character before `before`: in "a/b/c" with the set "/", 4 gives 3
// and 3 gives 1.
int32_t paFixedString::findLastOf(int32_t before, const char* set) const
{
    for (int32_t i = clampIndex(before, length) - 1; i >= 0; --i) {
        if (buffer[i] && strchr(set, buffer[i]))
            return i;
    }
    return -1;
}

int32_t paFixedString::toInt() const
{
    return atoi(buffer);
}

double paFixedString::toFloat() const
{
    return atof(buffer);
}

// Joins with one separator by dropping one slash from each side of the seam: "data/" and "/maps"
// with '/' give "data/maps". On an empty builder no separator is added, and the part still loses a
// leading slash. A null or empty part changes nothing.
void paFixedString::appendPath(const char* part, char separator)
{
    if (!part || !*part)
        return;
    if (length > 0 && fixedStringIsSlash(buffer[length - 1]))
        buffer[--length] = 0;
    if (length > 0)
        appendChar(separator);
    append(fixedStringIsSlash(part[0]) ? part + 1 : part);
}

// Moves the text before the first separator into out and keeps what follows it: "a/b/c" gives out
// "a" and leaves "b/c". With no separator, out takes the text and this builder becomes empty. out
// must be a different object, as it is reset first.
paFixedString260& paFixedString::splitFirst(paFixedString260& out, char separator)
{
    out.init(out.storage, paFixedString260::kCapacity);
    const char* found = static_cast<const char*>(memchr(buffer, separator, size_t(length)));
    if (!found) {
        out.assignFixed(*this);
        clear();
        return out;
    }
    int32_t at = int32_t(found - buffer);
    out.appendChars(buffer, at);
    // The extra 1 removes the separator too.
    eraseRange(0, at + 1);
    return out;
}

// The mirror of splitFirst: "a/b/c" gives out "c" and leaves "a/b".
paFixedString260& paFixedString::splitLast(paFixedString260& out, char separator)
{
    out.init(out.storage, paFixedString260::kCapacity);
    int32_t at = length - 1;
    while (at >= 0 && buffer[at] != separator)
        --at;
    if (at < 0) {
        out.assignFixed(*this);
        clear();
        return out;
    }
    // Done before length is shortened, because the count is taken from the old length.
    out.appendChars(buffer + at + 1, length - at - 1);
    length = at;
    buffer[length] = 0;
    return out;
}

// Copies up to n characters, stopping early at the text's terminator. No capacity is known here,
// so the caller must provide room for the characters and a terminator. The cursor ends on that
// terminator, so the next call continues the text.
void appendCharsAtCursor(paTextCursor& at, const char* text, int32_t n)
{
    int32_t i = 0;
    for (; i < n && text[i]; ++i)
        at.buffer[at.cursor + i] = text[i];
    at.buffer[at.cursor + i] = 0;
    at.cursor += i;
}
