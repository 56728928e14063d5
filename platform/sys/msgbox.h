#pragma once
// Modal message boxes. There is no display to answer them, so a box never
// blocks: it is written to stderr and answered by a fixed policy that takes
// the cautious choice (OK alone -> OK, OK/Cancel -> Cancel, Yes/No -> No,
// Yes/No/Cancel -> Cancel). Tests may script the answers (msgbox_testing.h).
#include <cstdint>

namespace plat {

enum class MsgBoxButtons : uint32_t {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
};

enum class MsgBoxIcon : uint32_t {
    None,
    Information,
    Warning,
    Error,
};

// Failed: the box could not be shown (an unknown button set).
enum class MsgBoxResult : uint32_t {
    Failed,
    Ok,
    Cancel,
    Yes,
    No,
};

// Shows a box with the given text and caption (either may be null) and
// returns the button chosen. A button set outside MsgBoxButtons shows nothing
// and returns Failed. Safe to call from any thread.
MsgBoxResult messageBox(const char* text, const char* caption, MsgBoxButtons buttons,
                        MsgBoxIcon icon = MsgBoxIcon::None);

const char* msgBoxResultName(MsgBoxResult result);

} // namespace plat
