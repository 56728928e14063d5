#pragma once
// The mouse cursor's shape over the program's window. Without a display the
// shape is only kept, so that it can be read back; nothing is drawn.
namespace plat {

enum class CursorShape { Arrow, Hand };

void setCursorShape(CursorShape shape);
// The shape last set (the arrow until then).
CursorShape cursorShape();

} // namespace plat
