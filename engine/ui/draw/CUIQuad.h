#pragma once
// What a widget fills for one textured draw through its draw aide: where
// (virtual pixels), which part of the texture, the shader's colours and
// falloff, a rotation and the alpha that multiplies both colours (the
// widget's fader value, as a rule).

struct CUIQuad {
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f; // top-left corner and size
    float falloff[2] = {0.0f, 1.0f};              // the shader's "falloff" as (first, second, 0, 0)
    float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};    // RGBA
    float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};    // RGBA
    float uvRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};   // left, top, width, height as fractions of the texture
    float spare = 0.0f;                           // not read by the aide
    float rotation = 0.0f;                        // degrees; the image cell only
    float alpha = 0.0f;
};
