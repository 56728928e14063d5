#pragma once
// The display sizes a game may use: the primary display's modes whose height
// is 600 to 4096 and whose width is at most 3000, each size once, in the
// order the display reports them.
#include "engine/core/containers/paGrowArray.h"

#include <cstdint>

namespace plat::win {
struct DisplayModeInfo;
}

struct paDisplaySize {
    int32_t width;
    int32_t height;
};

class paDisplayModeList {
public:
    // Asks for modes 0, 1, ... until the enumerator answers false.
    using Enumerator = bool (*)(int index, plat::win::DisplayModeInfo* mode);
    explicit paDisplayModeList(Enumerator enumerate);

    // The primary display's list, built on first use.
    static const paDisplayModeList& primary();

    int32_t getCount() const { return m_sizes.getCount(); }
    // An index past the end gives the last entry, and a negative one the
    // first; an empty list gives 1280x720 (and says so on the debug output).
    paDisplaySize get(int32_t index) const;
    bool contains(int32_t width, int32_t height) const;

private:
    paGrowArray<paDisplaySize> m_sizes;
};
