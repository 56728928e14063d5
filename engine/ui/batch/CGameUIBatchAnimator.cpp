/*
 * Moves and fades labels of a batch layer over time. Queued entries wait in two lists, and each
 * update adds the time step to them, writes the resulting position or alpha into the layer and
 * drops those that are done. The layer is only watched, not owned: when it is gone, update does
 * nothing, while the script functions raise an error.
 */
#include "engine/ui/batch/CGameUIBatchAnimator.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/ui/batch/CGameUIBatchLayer.h"

#include <algorithm>

namespace {

// Fraction of the way through, from 0 to 1. With a duration of 2, an elapsed time of -0.5 (still
// in the delay) gives 0, 1 gives 0.5 and 3 gives 1.
float batchAnimatorProgress(float elapsed, float duration)
{
    // A zero duration has nothing to wait for once the delay is over.
    if (duration <= 0.0f)
        return elapsed >= 0.0f ? 1.0f : 0.0f;
    return std::clamp(elapsed / duration, 0.0f, 1.0f);
}

} // namespace

CGameUIBatchAnimator::CGameUIBatchAnimator(CGameUIBatchLayer* layer, int32_t slideCapacity, int32_t fadeCapacity)
    : m_layer(layer)
{
    m_slides.reserve(size_t(std::max(slideCapacity, 0)));
    m_fades.reserve(size_t(std::max(fadeCapacity, 0)));
}

// Starting the clock at -delay makes the delay and the slide one count. The way is kept as start
// and difference: from 10 to 30 stores 10 and 20, so progress 0.25 gives 15. The label does not
// move before the next update.
void CGameUIBatchAnimator::slideLabel(int32_t label, float fromX, float fromY, float toX, float toY, float duration,
                                      float delay)
{
    m_slides.push_back(Slide{label, -delay, duration, 0.0f, fromX, toX - fromX, fromY, toY - fromY});
}

void CGameUIBatchAnimator::fadeInLabel(int32_t label, float duration, float delay)
{
    m_fades.push_back(Fade{label, -delay, duration, 0.0f});
}

void CGameUIBatchAnimator::clear()
{
    m_slides.clear();
    m_fades.clear();
}

void CGameUIBatchAnimator::update(float dt)
{
    CGameUIBatchLayer* layer = m_layer.get();
    if (!layer)
        return;
    for (size_t i = 0; i < m_slides.size();) {
        Slide& slide = m_slides[i];
        slide.elapsed += dt;
        slide.progress = batchAnimatorProgress(slide.elapsed, slide.duration);
        // An entry whose label is beyond the layer's count still runs its time out. Only the upper
        // end is tested, so labels must not be negative.
        if (slide.label < layer->labelCount())
            layer->setLabelPosition(slide.label, slide.fromX + slide.deltaX * slide.progress,
                                    slide.fromY + slide.deltaY * slide.progress);
        // Tested after the position is written, so the last step lands exactly on the end. The
        // index stays put, since another entry now sits there; removal can therefore change the
        // order of the entries.
        if (slide.elapsed >= slide.duration) {
            // The last entry takes its place and is processed next.
            slide = m_slides.back();
            m_slides.pop_back();
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < m_fades.size();) {
        Fade& fade = m_fades[i];
        fade.elapsed += dt;
        fade.progress = batchAnimatorProgress(fade.elapsed, fade.duration);
        if (fade.label < layer->labelCount()) {
            // Only alpha is replaced, so a colour set during the fade keeps its red, green and
            // blue. The fade ends at alpha 1, whatever alpha the label had before.
            vec4 colour = layer->label(fade.label).colour;
            colour.w = fade.progress;
            layer->setLabelColour(fade.label, colour);
        }
        if (fade.elapsed >= fade.duration) {
            fade = m_fades.back();
            m_fades.pop_back();
        } else {
            ++i;
        }
    }
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

CGameUIBatchLayer& batchAnimatorLayer(const CGameUIBatchAnimator& animator, lua_State* L)
{
    CGameUIBatchLayer* layer = animator.layer();
    if (!layer)
        luaWatchedGoneError(L, "CGameUIBatchAnimator", "CGameUIBatchLayer");
    return *layer;
}

// Turns a script's 1-based label into the layer's 0-based index: 1 becomes 0. It is argument 2
// because the animator itself is argument 1.
int32_t batchAnimatorLabel(const CGameUIBatchAnimator& animator, lua_State* L, lua_Integer label)
{
    const int32_t count = batchAnimatorLayer(animator, L).labelCount();
    if (label < 1 || label > count)
        luaL_argerror(L, 2, lua_pushfstring(L, "the label %f is outside 1 to %d", double(label), count));
    return int32_t(label - 1);
}

void batchAnimatorSlide(CGameUIBatchAnimator& animator, lua_State* L, paLuaInteger label, float fromX, float fromY,
                        float toX, float toY, float duration, float delay)
{
    animator.slideLabel(batchAnimatorLabel(animator, L, label.value), fromX, fromY, toX, toY, duration, delay);
}

void batchAnimatorFadeIn(CGameUIBatchAnimator& animator, lua_State* L, paLuaInteger label, float duration,
                         float delay)
{
    animator.fadeInLabel(batchAnimatorLabel(animator, L, label.value), duration, delay);
}

// The first call is made only for its check, as update itself would return silently without a
// layer.
void batchAnimatorUpdate(CGameUIBatchAnimator& animator, lua_State* L, float dt)
{
    batchAnimatorLayer(animator, L);
    animator.update(dt);
}

} // namespace

paLuaClassInfo g_CGameUIBatchAnimatorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameUIBatchAnimator, g_CGameUIBatchAnimatorRegistration);

void luaRegisterCGameUIBatchAnimator(paLuaTableScope& scope)
{
    using C = CGameUIBatchAnimator;
    // The constructor takes a layer, so that class is registered first.
    luaRunClassRegistration(scope, g_CGameUIBatchLayerRegistration);
    luaBeginClass<C>(scope, "CGameUIBatchAnimator")
        .ownedConstructor<CGameUIBatchLayer*, paLuaSize<sizeof(C::Slide)>, paLuaSize<sizeof(C::Fade)>>()
        .method("update", &batchAnimatorUpdate)
        .method("clear", &C::clear)
        .method("slideLabel", &batchAnimatorSlide)
        .method("fadeInLabel", &batchAnimatorFadeIn);
}
