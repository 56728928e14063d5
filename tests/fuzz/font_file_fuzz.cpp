// Fuzzes the font manager's reading of a ".fnt" glyph table and the layout
// over it (font_file_input.h).
#include "tests/fuzz/font_file_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fontfilefuzz::feedFontFileInput(data, size)) {
        fprintf(stderr, "the font renderer broke its contract\n");
        __builtin_trap();
    }
    return 0;
}
