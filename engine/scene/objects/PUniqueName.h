#pragma once
// A name made unique within a database: the name itself when the database
// has no object of that id, else the name with a suffix from the
// process-wide suffix counter (base 16 in the letters 'A' to 'P', lowest
// digit first). The text lives inline up to 128 bytes, on the heap beyond.
//
// Names that come from data (ids in scene files, clones) are taken as they
// are; only the program's own constant formats go through the formatting
// constructor, so a '%' in data is never a format.
#include "engine/scene/types/PResult.h"

#include <cstdarg>
#include <cstdint>

class PDatabase;

class PUniqueName {
public:
    static constexpr int32_t kInlineBytes = 128;
    static constexpr int32_t kFormatLimit = 1024;
    enum FormatTag { kFormat };

    // The name literally.
    PUniqueName(PDatabase* database, const char* name);
    // A printf format of the program's own (at most 1,024 bytes of text).
    PUniqueName(PDatabase* database, FormatTag, const char* format, ...) __attribute__((format(printf, 4, 5)));
    ~PUniqueName();
    PUniqueName(const PUniqueName&) = delete;
    PUniqueName& operator=(const PUniqueName&) = delete;

    // Null when no unique name could be made (see getResult).
    const char* getText() const { return m_text; }
    PResult getResult() const { return m_result; }

    // Writes into buffer the name, or the name and a suffix that the
    // database does not have: 1 for a null buffer or name, 17 when the name
    // and 8 characters do not fit, 14 when `attempts` suffixes (-1: no
    // limit) were all taken; the counter then stands one past the last.
    static PResult makeUnique(PDatabase* database, char* buffer, const char* name, int32_t bufferSize,
                              int32_t attempts);

    static uint32_t getSuffixCounter();
    static void setSuffixCounter(uint32_t value);

private:
    void make(PDatabase* database, const char* name);

    char m_inline[kInlineBytes];
    char* m_heap = nullptr;
    char* m_text = nullptr;
    PResult m_result = kPOk;
};
