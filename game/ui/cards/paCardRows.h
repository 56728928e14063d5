#pragma once
// What the batting and bowling cards share: a fixed list of up to N rows,
// each new one empty (a row past N is refused), and the two colours of each
// of their columns.
#include "engine/core/base/paFatal.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

template <class Row, int32_t N>
class paCardRows {
public:
    // Every row in use goes back to empty (its texts given back).
    void clear()
    {
        for (int32_t i = 0; i < m_count; ++i)
            m_rows[i] = Row();
        m_count = 0;
    }
    // The next row, emptied; null once N are taken.
    Row* add()
    {
        if (m_count >= N)
            return nullptr;
        Row* row = &m_rows[m_count++];
        *row = Row();
        return row;
    }
    int32_t count() const { return m_count; }
    const Row& at(int32_t i) const { return m_rows[i]; }

private:
    Row m_rows[N];
    int32_t m_count = 0;
};

template <int32_t N>
struct paCardColumns {
    vec4 background[N] = {};
    vec4 text[N] = {};

    // column 0 to N - 1; another is the caller's fault.
    void set(int32_t column, const vec4& backgroundColour, const vec4& textColour)
    {
        if (column < 0 || column >= N)
            paFatal("paCardColumns::set: column %d is outside 0 to %d", int(column), int(N - 1));
        background[column] = backgroundColour;
        text[column] = textColour;
    }
};
