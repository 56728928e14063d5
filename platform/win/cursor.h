#pragma once
// The mouse cursor's shape over the program's window. Without a display the
// shape is only kept, so that it can be read back; nothing is drawn.
namespace plat {

enum class CursorShape { Arrow, Hand };

void setCursorShape(CursorShape shape);
// The shape last set (the arrow until then).
CursorShape cursorShape();

// Raises (true) or lowers the cursor's display count and answers the new
// count; the cursor shows while it is 0 or more. It starts at 0.
int showCursor(bool show);

} // namespace plat
