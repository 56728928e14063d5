#pragma once
// Slides labels of a batch layer from one place to another and fades them
// in, over time, through the layer's position and colour operations. A
// delay holds a slide at its start and a fade at alpha 0; a finished entry
// leaves its label at the end.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <vector>

class CGameUIBatchLayer;

class CGameUIBatchAnimator {
public:
    struct Slide {
        int32_t label;
        float elapsed; // negative during the delay
        float duration;
        float progress;
        float fromX, deltaX, fromY, deltaY;
    };
    struct Fade {
        int32_t label;
        float elapsed;
        float duration;
        float progress;
    };

    CGameUIBatchAnimator(CGameUIBatchLayer* layer, int32_t slideCapacity, int32_t fadeCapacity);

    // Labels are the layer's 0-based indices.
    void slideLabel(int32_t label, float fromX, float fromY, float toX, float toY, float duration, float delay);
    void fadeInLabel(int32_t label, float duration, float delay);
    void update(float dt);
    // Drops every entry; the labels stay where they are.
    void clear();

    CGameUIBatchLayer* layer() const { return m_layer.get(); }
    const std::vector<Slide>& slides() const { return m_slides; }
    const std::vector<Fade>& fades() const { return m_fades; }

private:
    paLuaWatched<CGameUIBatchLayer> m_layer;
    std::vector<Slide> m_slides;
    std::vector<Fade> m_fades;
};

PA_LUA_CLASS(CGameUIBatchAnimator, g_CGameUIBatchAnimatorClassInfo);
extern int32_t g_CGameUIBatchAnimatorRegistration;
// "CGameUIBatchAnimator"(layer, slide capacity, fade capacity).
void luaRegisterCGameUIBatchAnimator(paLuaTableScope& scope);
