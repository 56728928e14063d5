#pragma once
// A text builder over storage the caller owns (capacity + 1 bytes, usually on
// the stack). Nothing allocates: texts that do not fit are cut at the
// capacity, and the text always stays zero-terminated.
#include <cstdint>

class paString;
struct paFixedString260;

struct paFixedString {
    char* buffer;     // capacity + 1 bytes
    int32_t length;   // characters before the terminating zero
    int32_t capacity; // the longest text the storage holds

    void init(char* storage, int32_t capacity);
    void clear();

    const char* c_str() const { return buffer; }

    // Assigning the builder's own text to itself changes nothing.
    void assign(const char* text);
    void assignFixed(const paFixedString& other);
    void assignString(const paString& text);

    void append(const char* text);
    void appendFixed(const paFixedString& other);
    void appendString(const paString& text);
    // Appends exactly n bytes of text, as many as fit.
    void appendChars(const char* text, int32_t n);
    // At full capacity nothing changes.
    void appendChar(char character);
    void pushBack(char character) { appendChar(character); }
    void appendInt(int32_t value);
    void appendIntAlias(int32_t value) { appendInt(value); }
    void appendDouble(double value);
    void appendUInt64(uint64_t value);

    // Replaces the text with the printf result, at most capacity - 1 characters.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the printf result within the remaining room (the whole text at
    // most capacity - 1 characters). Returns the formatter's count, or -1 when
    // the result was cut.
    int appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void formatInt(int32_t value);

    // Insert at a position 0..length. Returns the index after the inserted
    // text, or -1 without change when the result would exceed the capacity or
    // the position lies outside the text.
    int32_t insert(const char* text, int32_t position);
    int32_t insertChar(char character, int32_t position);
    // Ranges are [from, to), clamped to the text.
    void eraseRange(int32_t from, int32_t to);
    void keepRange(int32_t from, int32_t to);

    void replaceChar(char from, char to);
    // Replaces every occurrence; an occurrence whose replacement no longer
    // fits is removed and the scan stops there. Always true.
    bool replaceAll(const char* pattern, const char* replacement);
    void toLower();

    bool equals(const char* text) const;
    bool startsWith(const char* text) const;
    bool endsWith(const char* text) const;
    bool contains(const char* text) const;
    // First index >= from where text occurs, or -1.
    int32_t findFrom(const char* text, int32_t from) const;
    // First index >= from whose character is in set, or -1.
    int32_t findFirstOf(int32_t from, const char* set) const;
    // Last index < before whose character is in set, or -1.
    int32_t findLastOf(int32_t before, const char* set) const;
    int32_t toInt() const;
    double toFloat() const;

    // Joins with exactly one separator: one trailing '/' or '\' of the text
    // and one leading '/' or '\' of the part are dropped. An empty part
    // changes nothing.
    void appendPath(const char* part, char separator);

    // Moves the text before the first separator into out and removes it and
    // the separator; without a separator all of it moves.
    paFixedString260& splitFirst(paFixedString260& out, char separator);
    // Moves the text after the last separator into out and cuts the text
    // before it; without a separator all of it moves.
    paFixedString260& splitLast(paFixedString260& out, char separator);
};

// A fixed string carrying its own storage right behind the three fields.
// Copies rebind to their own storage.
struct paFixedString260 : paFixedString {
    static constexpr int32_t kCapacity = 260;
    char storage[kCapacity + 1];

    paFixedString260() { init(storage, kCapacity); }
    explicit paFixedString260(const char* text) : paFixedString260() { assign(text); }
    paFixedString260(const paFixedString260& other) : paFixedString260() { assignFixed(other); }
    paFixedString260& operator=(const paFixedString260& other)
    {
        assignFixed(other);
        return *this;
    }
};

// A write position in a caller's character buffer.
struct paTextCursor {
    char* buffer;
    int32_t cursor;
};

// Writes up to n characters of text (stopping at its end) at buffer + cursor,
// terminates and advances the cursor. The caller guarantees the room.
void appendCharsAtCursor(paTextCursor& at, const char* text, int32_t n);
