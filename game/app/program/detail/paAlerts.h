#pragma once
// The application's message boxes: the alert ("OK to ignore, Cancel to
// break") and the plain "Error"/"Info" box.
#include <cstdint>

// True when the user pressed OK. Texts longer than 4095 characters are cut.
bool showAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum EMessageBoxKind : int32_t { kMessageBoxError = 0, kMessageBoxInfo = 1 };
enum EMessageBoxButtons : int32_t { kButtonsOk = 0, kButtonsYesNo = 1, kButtonsYesNoCancel = 2, kButtonsOkCancel = 3 };

// 0 for OK or Yes, 1 for No, 2 for Cancel, 3 for anything else (also when the
// kind is unknown and no box is shown).
int32_t showMessageBox(int32_t kind, int32_t buttons, const char* text);
