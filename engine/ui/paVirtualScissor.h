#pragma once
// The clip rectangle of widget drawing. The render interface's scissor takes
// device pixels of its current viewport with y from the bottom edge.
struct CRectangle;
class CRenderInterface;

// With a rectangle (min = left, top; max = right, bottom, in virtual pixels),
// clips drawing to it; without one, to the whole viewport. Nothing without
// a renderer or its back end.
void setScissorVirtual(CRenderInterface* renderer, const CRectangle* rect);
