#pragma once
// The font renderer, as far as the shell needs it yet: which font text is
// drawn with by default. No font files are read yet, so there is no font and
// the default font is none; text drawn with it goes to the recording text
// layer (engine/ui).
class CFont;

class CFontRenderer {
public:
    // The default font, else the first font loaded; null while none is.
    CFont* getDefaultFont() const { return nullptr; }
};
