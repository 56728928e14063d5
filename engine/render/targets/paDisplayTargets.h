#pragma once
// The display's pooled render targets: the bucket descriptions the
// application gives its render-target pool for a display of w x h, which
// the frame's stages then borrow from.
#include <cstdint>

struct paRenderTargetEntry;

// The descriptions for width x height with the display's colour format, in
// order: 23 entries, and three more when the pool's extra size is set.
// Answers the count (capacity must hold 26).
int32_t buildDisplayTargetEntries(int32_t width, int32_t height, int32_t displayFormat, paRenderTargetEntry* out,
                                  int32_t capacity);
