/*
 * Puts up platform message boxes and turns the button pressed into a plain result: a bool for an
 * alert, a small number for the general box. Neither function keeps any state between calls.
 */
#include "game/app/program/detail/paAlerts.h"

#include "platform/sys/msgbox.h"

#include <cstdarg>
#include <cstdio>

bool showAlert(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Only OK gives true, so Cancel and any other result both count as a wish to break.
    return plat::messageBox(text, "Alert - Press OK to ignore, Cancel to break", plat::MsgBoxButtons::OkCancel,
                            plat::MsgBoxIcon::Warning) == plat::MsgBoxResult::Ok;
}

int32_t showMessageBox(int32_t kind, int32_t buttons, const char* text)
{
    const char* caption;
    if (kind == kMessageBoxError)
        caption = "Error";
    else if (kind == kMessageBoxInfo)
        caption = "Info";
    else
        return 3;
    plat::MsgBoxButtons set;
    switch (buttons) {
    case kButtonsOk: set = plat::MsgBoxButtons::Ok; break;
    case kButtonsYesNo: set = plat::MsgBoxButtons::YesNo; break;
    case kButtonsYesNoCancel: set = plat::MsgBoxButtons::YesNoCancel; break;
    case kButtonsOkCancel: set = plat::MsgBoxButtons::OkCancel; break;
    default: set = plat::MsgBoxButtons(255); break; // an unknown set shows nothing
    }
    // OK and Yes share 0, so a caller can test for agreement without knowing the button set: a
    // Yes/No box answered No gives 1.
    switch (plat::messageBox(text, caption, set, plat::MsgBoxIcon::None)) {
    case plat::MsgBoxResult::Ok:
    case plat::MsgBoxResult::Yes:
        return 0;
    case plat::MsgBoxResult::No:
        return 1;
    case plat::MsgBoxResult::Cancel:
        return 2;
    default:
        return 3;
    }
}
