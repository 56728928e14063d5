#pragma once
// The text fields of the scorecard widgets' least forms: a zero-padded field
// of 64 bytes (a display text, cut at a character boundary when longer), and
// the record of one request to cut a text to a column. The font renderer has
// no fonts yet, so nothing is cut to a width; the widgets record what was
// asked so that the layout can be checked.
#include <cstdint>

class CFontRenderer;

struct paScorecardText {
    static constexpr int32_t kBytes = 64;
    char text[kBytes] = {};

    void set(const char* value);
    const char* c_str() const { return text; }
};

struct paColumnCutRequest {
    int32_t column = 0;
    paScorecardText text;
};

// Keeps up to kMax requests; later ones are counted and not kept.
class paColumnCutLog {
public:
    static constexpr int32_t kMax = 32;

    void clear() { m_count = 0; }
    // The text as the column can show it: with no font, the text itself.
    const char* cut(CFontRenderer* fonts, int32_t column, const char* text);
    // Requests made, and the first of them kept (at most kMax).
    int32_t count() const { return m_count; }
    int32_t kept() const { return m_count < kMax ? m_count : kMax; }
    const paColumnCutRequest& at(int32_t i) const { return m_requests[i]; }

private:
    paColumnCutRequest m_requests[kMax];
    int32_t m_count = 0;
};
