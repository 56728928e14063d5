#pragma once
// The render interface's scissor in virtual-screen units: the engine's
// "renderInterface" service is asked for its viewport, W by H device
// pixels, and the rectangle (left, top, right, bottom of the 1280 by 720
// screen) is scaled to it, each edge truncated toward zero; with no
// rectangle the scissor is the whole viewport. Nothing happens when the
// engine has no render interface.
class CEngineServices;
struct CRectangle;

void setScissorVirtual(CEngineServices* engine, const CRectangle* rect);
