#include "platform/win/cursor.h"

namespace plat {

namespace {
// Set and read on the main thread, as window calls are.
CursorShape g_shape = CursorShape::Arrow;
int g_displayCount = 0;
} // namespace

void setCursorShape(CursorShape shape) { g_shape = shape; }

CursorShape cursorShape() { return g_shape; }

int showCursor(bool show) { return show ? ++g_displayCount : --g_displayCount; }

} // namespace plat
