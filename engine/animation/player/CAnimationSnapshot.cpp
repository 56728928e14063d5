/*
 * Records the inputs of a player animation's network, writes them back, and blends two such
 * records into one in between. captureInstance and apply mirror each other over the body units
 * with their sources, the blend and emotion layers, and the layer weights. interpolate pairs the
 * units of both records by slot and id, does the same for the sources within each pair, and fades
 * whatever has no partner. A cut flag passes down through all these levels and tells the caller
 * that the two records do not join smoothly. The rest gives scripts read access, through views
 * into a snapshot.
 */
#include "engine/animation/player/CAnimationSnapshot.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <cmath>
#include <cstdio>

namespace {

// The size of the local arrays in matchLevel and of the pick lists, so no level may have more
// positions than this.
constexpr int32_t kMaxItems = 4;

enum class Fade : uint8_t { Out, Matched, In };

// The fade also tells which record the slot belongs to: Out indexes a, In indexes b, and Matched
// indexes both.
struct Pick {
    Fade fade;
    int32_t slot;
};

struct ClipInfo {
    float duration = 0.0f;
    bool looping = false;
    bool known = false;
};

ClipInfo clipInfo(const CAnimationProvider* provider, int32_t id)
{
    ClipInfo info;
    const CAnimation* clip = provider ? provider->getAnimationByHandle(id) : nullptr;
    if (!clip)
        return info;
    const float d = clip->getDuration();
    // A zero, negative or non-finite duration counts as unknown, so settle never divides by it;
    // the time then passes through unchanged unless it is itself non-finite.
    info.known = std::isfinite(d) && d > 0.0f;
    info.duration = info.known ? d : 0.0f;
    info.looping = clip->getMetadata() && clip->getMetadata()->isLooping();
    return info;
}

// Into [0, duration) for a loop, [0, duration] otherwise; records from
// outside may hold any bits, so a non-finite time reads as the start.
float settle(float t, const ClipInfo& clip)
{
    if (!std::isfinite(t))
        return 0.0f;
    if (!clip.known)
        return t;
    if (clip.looping) {
        // fmod keeps the sign of the time, so in a loop of 2 s a time of -0.25 stays -0.25 and
        // becomes 1.75 by adding the duration.
        t = std::fmod(t, clip.duration);
        if (t < 0.0f)
            t += clip.duration;
        // A tiny negative time plus the duration can round to the duration itself, which lies
        // outside the range, so it wraps to 0.
        return t < clip.duration ? t : 0.0f;
    }
    return t < 0.0f ? 0.0f : t > clip.duration ? clip.duration : t;
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }

// The active slots of items, lowest blend order first (ties by slot).
template <class Item>
int32_t activeByOrder(const Item* items, int32_t n, int32_t* slots)
{
    int32_t count = 0;
    for (int32_t s = 0; s < n; ++s) {
        if (!items[s].isActive())
            continue;
        int32_t k = count++;
        // An insertion sort; the strict comparison leaves equal orders in slot sequence. Orders 2,
        // inactive, 1, 2 give the slots 2, 0, 3.
        while (k > 0 && items[slots[k - 1]].blendOrder > items[s].blendOrder) {
            slots[k] = slots[k - 1];
            --k;
        }
        slots[k] = s;
    }
    return count;
}

// One level of matching: items of a whose slot in b holds the same item are
// matched, the others fade out; items of b not matched fade in. Fading-out
// items are dropped, first first, until everything fits in n positions.
template <class Item, class IdOf>
int32_t matchLevel(const Item* a, const Item* b, int32_t n, IdOf idOf, Pick* out, bool* cut)
{
    // Only the second item is tested for being active, since the first always comes from a list of
    // active slots. Slots are compared one to one, so an item that moved to another slot counts as
    // one fading out and another fading in.
    auto same = [&](const Item& x, const Item& y) { return y.isActive() && idOf(x) == idOf(y); };
    int32_t orderA[kMaxItems];
    int32_t orderB[kMaxItems];
    const int32_t countA = activeByOrder(a, n, orderA);
    const int32_t countB = activeByOrder(b, n, orderB);
    int32_t fadingOut[kMaxItems];
    int32_t matched[kMaxItems];
    int32_t fadingIn[kMaxItems];
    int32_t outCount = 0, matchedCount = 0, inCount = 0;
    for (int32_t k = 0; k < countA; ++k) {
        const int32_t s = orderA[k];
        if (same(a[s], b[s]))
            matched[matchedCount++] = s;
        else
            fadingOut[outCount++] = s;
    }
    for (int32_t k = 0; k < countB; ++k) {
        const int32_t s = orderB[k];
        if (same(b[s], a[s]))
            continue;
        fadingIn[inCount++] = s;
        int32_t kept = 0;
        for (int32_t m = 0; m < matchedCount; ++m)
            if (matched[m] != s)
                matched[kept++] = matched[m];
        matchedCount = kept;
    }
    int32_t first = 0;
    // The matched and incoming items together are the active items of b, at most n, so dropping
    // outgoing ones always makes enough room. With n = 4, two going out, one matched and three
    // coming in, six become four by dropping both outgoing ones.
    while (first < outCount && outCount - first + matchedCount + inCount > n)
        ++first;
    // One unmatched item is enough for a cut, even if it was dropped just above.
    if (outCount > 0 || inCount > 0)
        *cut = true;
    int32_t count = 0;
    // The sequence matters because callers use the position as the new blend order: outgoing items
    // lie lowest, then the matched ones, then the incoming ones on top.
    for (int32_t k = first; k < outCount && count < n; ++k)
        out[count++] = {Fade::Out, fadingOut[k]};
    for (int32_t k = 0; k < matchedCount && count < n; ++k)
        out[count++] = {Fade::Matched, matched[k]};
    for (int32_t k = 0; k < inCount && count < n; ++k)
        out[count++] = {Fade::In, fadingIn[k]};
    return count;
}

// A source of one side alone: it fades with the fraction and its clip runs
// on from (or back to) its recorded time.
CDataSourceSnapshot fadeSource(const CDataSourceSnapshot& s, Fade fade, float f, float span,
                               const CAnimationProvider* provider)
{
    // f is the fraction of the way from a to b, and span the time between them. With f = 0.25,
    // span = 0.1 and rate 1, an outgoing source of weight 0.8 at 1.0 s gets weight 0.6 at 1.025 s;
    // an incoming one of the same values gets 0.2 at 0.925 s.
    CDataSourceSnapshot r = s;
    if (fade == Fade::Out) {
        r.weight = s.weight * (1.0f - f);
        r.time = s.time + f * span * s.playRate;
    } else {
        r.weight = s.weight * f;
        r.time = s.time - (1.0f - f) * span * s.playRate;
    }
    r.time = settle(r.time, clipInfo(provider, s.animationId));
    return r;
}

CDataSourceSnapshot blendSource(const CDataSourceSnapshot& a, const CDataSourceSnapshot& b, float f, float span,
                                const CAnimationProvider* provider, bool* cut)
{
    // Matched sources have the same animation id, so a's clip serves for both.
    const ClipInfo clip = clipInfo(provider, a.animationId);
    float ta = a.time;
    float tb = b.time;
    // Each time is carried to the wanted moment at its own rate, a forward and b back. With 1.0
    // and 1.1 s, span 0.1, rate 1 and f = 0.25, both arrive at 1.025. Equal times mean the clip
    // stood still between the records, so they are left alone whatever the rate says.
    if (ta != tb) {
        ta += f * span * a.playRate;
        tb -= (1.0f - f) * span * b.playRate;
    }
    CDataSourceSnapshot r = a;
    r.playRate = lerp(a.playRate, b.playRate, f);
    r.weight = lerp(a.weight, b.weight, f);
    if (clip.known && clip.looping) {
        // The clip wrapped between the two records.
        if (std::fabs(tb - ta) > clip.duration * 0.5f) {
            *cut = true;
            (ta < tb ? ta : tb) += clip.duration;
        }
        r.time = settle(lerp(ta, tb, f), clip);
        return r;
    }
    // Without a loop the times are clamped to the clip before they are compared, so running past
    // the end is not taken for a jump.
    ta = settle(ta, clip);
    tb = settle(tb, clip);
    // A jump of more than half the clip is reported as a cut, but the time is still blended.
    if (clip.known && std::fabs(tb - ta) > clip.duration * 0.5f)
        *cut = true;
    r.time = settle(lerp(ta, tb, f), clip);
    return r;
}

int32_t sourceId(const CDataSourceSnapshot& s) { return s.animationId; }

void blendSources(const CDataSourceSnapshot* a, const CDataSourceSnapshot* b, int32_t n, float f, float span,
                  const CAnimationProvider* provider, CDataSourceSnapshot* out, bool* cut)
{
    Pick picks[kMaxItems];
    const int32_t count = matchLevel(a, b, n, &sourceId, picks, cut);
    // Runs over all n positions and not just the picks, so that every entry of out is written;
    // those past the picks get a default record.
    for (int32_t k = 0; k < n; ++k) {
        CDataSourceSnapshot r;
        if (k < count) {
            const Pick& p = picks[k];
            if (p.fade == Fade::Matched)
                r = blendSource(a[p.slot], b[p.slot], f, span, provider, cut);
            else
                r = fadeSource(p.fade == Fade::Out ? a[p.slot] : b[p.slot], p.fade, f, span, provider);
            // Replaces the order copied from the source record, so the orders of the picks run 0,
            // 1, 2 without gaps or ties.
            r.blendOrder = k;
        }
        out[k] = r;
    }
}

uint32_t unitId(const CAnimUnitSnapshot& u) { return u.uniqueId; }

// Weight and order come in as arguments because they belong to the blending node above the
// sampler, not to the sampler.
void captureSource(const CAnimationSampleNode& sampler, float weight, int32_t order, CDataSourceSnapshot* out)
{
    out->animationId = sampler.handle;
    out->playRate = sampler.rate;
    out->time = sampler.time;
    out->weight = weight;
    out->blendOrder = order;
}

void applySource(const CDataSourceSnapshot& s, CAnimationSampleNode* sampler)
{
    // Sets just what the sampler itself holds; the callers write the weight to the node that
    // blends the samplers.
    sampler->handle = s.animationId;
    sampler->rate = s.playRate;
    sampler->time = s.time;
}

void captureLayer(const CBlendAnimationChannel& channel, CDataSourceSnapshot* out)
{
    // The primary slot lies over the other.
    for (int32_t i = 0; i < CAnimationSnapshot::kLayerSourceCount; ++i)
        captureSource(channel.getSampleNode(i), channel.getOutput()->getWeight(i),
                      i == channel.getPrimaryIndex() ? 1 : 0, &out[i]);
}

void applyLayer(const CDataSourceSnapshot* sources, CBlendAnimationChannel& channel)
{
    for (int32_t i = 0; i < CAnimationSnapshot::kLayerSourceCount; ++i) {
        applySource(sources[i], &channel.getSampleNode(i));
        channel.getOutput()->setWeight(i, sources[i].weight);
    }
}

} // namespace

void CAnimationSnapshot::captureInstance(const CPlayerAnimationInstance& instance)
{
    const CBodyAnimationChannel& body = instance.getBody();
    const CBodySlotBlendNode* slots = body.getNetworkNode();
    for (int32_t b = 0; b < kUnitCount; ++b) {
        // The weight and order of a unit come from the node that blends the units, and those of
        // its sources from the unit's own node one level below.
        CAnimUnitSnapshot& unit = animUnits[b];
        unit.uniqueId = body.getBlockUnitId(b);
        unit.weight = slots->getWeight(b);
        unit.blendOrder = slots->getPriority(b);
        const CBodyContextBlendNode& node = body.getBlockNode(b);
        for (int32_t s = 0; s < CAnimUnitSnapshot::kSourceCount; ++s)
            captureSource(body.getSampler(b, s), node.getWeight(s), node.getPriority(s), &unit.dataSource[s]);
    }
    captureLayer(instance.getBlend(), blendAnims);
    captureLayer(instance.getEmotion(), emotionAnim);
    const CAnimationLayerNode& layer = instance.getLayer();
    // In the layer node, input 1 belongs to the blend channel and input 2 to the emotion channel;
    // apply uses the same numbers.
    blendAnimWeight = layer.getWeight(1);
    emotionAnimWeight = layer.getWeight(2);
    jointClassBlend = layer.getJointClassHash(1);
    jointClassEmotion = layer.getJointClassHash(2);
}

// Has to stay the counterpart of captureInstance: a value added to one and not the other would be
// lost, or written back from a default.
void CAnimationSnapshot::apply(CPlayerAnimationInstance& instance) const
{
    CBodyAnimationChannel& body = instance.getBody();
    CBodySlotBlendNode* slots = body.getNetworkNode();
    for (int32_t b = 0; b < kUnitCount; ++b) {
        const CAnimUnitSnapshot& unit = animUnits[b];
        body.setBlockUnitId(b, unit.uniqueId);
        slots->setWeight(b, unit.weight);
        slots->setPriority(b, unit.blendOrder);
        CBodyContextBlendNode& node = body.getBlockNode(b);
        for (int32_t s = 0; s < CAnimUnitSnapshot::kSourceCount; ++s) {
            // Writes straight into the samplers that the network reads, so it must not run while a
            // job is evaluating that network.
            applySource(unit.dataSource[s], &body.getSampler(b, s));
            node.setWeight(s, unit.dataSource[s].weight);
            node.setPriority(s, unit.dataSource[s].blendOrder);
        }
    }
    applyLayer(blendAnims, instance.getBlend());
    applyLayer(emotionAnim, instance.getEmotion());
    CAnimationLayerNode& layer = instance.getLayer();
    layer.setWeight(1, blendAnimWeight);
    layer.setWeight(2, emotionAnimWeight);
    layer.setJointClassByHash(1, jointClassBlend);
    layer.setJointClassByHash(2, jointClassEmotion);
}

bool CAnimationSnapshot::interpolate(float f, float span, const CAnimationProvider* provider,
                                     const CAnimationSnapshot& a, const CAnimationSnapshot& b, CAnimationSnapshot* out)
{
    // The result is built here and copied out at the end, so out may be the same object as a or b.
    // Units past the number of picks keep their default state.
    CAnimationSnapshot r;
    bool cut = false;
    Pick picks[kMaxItems];
    // Units are matched first, and sources are compared only within a matched unit. The same clip
    // playing in two different units is therefore never joined.
    const int32_t count = matchLevel(a.animUnits, b.animUnits, kUnitCount, &unitId, picks, &cut);
    for (int32_t k = 0; k < count; ++k) {
        const Pick& p = picks[k];
        CAnimUnitSnapshot& unit = r.animUnits[k];
        if (p.fade == Fade::Matched) {
            const CAnimUnitSnapshot& ua = a.animUnits[p.slot];
            const CAnimUnitSnapshot& ub = b.animUnits[p.slot];
            unit.uniqueId = ua.uniqueId;
            unit.weight = lerp(ua.weight, ub.weight, f);
            blendSources(ua.dataSource, ub.dataSource, CAnimUnitSnapshot::kSourceCount, f, span, provider,
                         unit.dataSource, &cut);
        } else {
            const CAnimUnitSnapshot& from = p.fade == Fade::Out ? a.animUnits[p.slot] : b.animUnits[p.slot];
            unit.uniqueId = from.uniqueId;
            // The unit's weight fades, and so do the weights of its sources below. At f = 0.25 an
            // outgoing unit of weight 0.8 gets 0.6, and a source in it of weight 1 gets 0.75.
            unit.weight = from.weight * (p.fade == Fade::Out ? 1.0f - f : f);
            // An inactive source is copied as it is, so fading does not alter its record.
            for (int32_t s = 0; s < CAnimUnitSnapshot::kSourceCount; ++s)
                unit.dataSource[s] = from.dataSource[s].isActive()
                                         ? fadeSource(from.dataSource[s], p.fade, f, span, provider)
                                         : from.dataSource[s];
        }
        unit.blendOrder = k;
    }
    blendSources(a.blendAnims, b.blendAnims, kLayerSourceCount, f, span, provider, r.blendAnims, &cut);
    blendSources(a.emotionAnim, b.emotionAnim, kLayerSourceCount, f, span, provider, r.emotionAnim, &cut);
    // The layer weights and joint classes are not blended: a's values hold for the whole stretch,
    // even at f = 1.
    r.blendAnimWeight = a.blendAnimWeight;
    r.emotionAnimWeight = a.emotionAnimWeight;
    r.jointClassBlend = a.jointClassBlend;
    r.jointClassEmotion = a.jointClassEmotion;
    *out = r;
    return cut;
}

// ---------------------------------------------------------------- Lua classes "CAnimationSnapshot" and its views

paLuaClassInfo g_CDataSourceSnapshotClassInfo;
paLuaClassInfo g_CAnimUnitSnapshotClassInfo;
paLuaClassInfo g_CAnimationSnapshotClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationSnapshot, g_CAnimationSnapshotRegistration);

namespace {

int32_t sourceText(char* out, int32_t capacity, const CDataSourceSnapshot& s)
{
    // snprintf cuts the text to the capacity but answers the full length, so the result can be
    // larger than what was written.
    return int32_t(snprintf(out, size_t(capacity), "id:%d, playRate:%.1f, time:%.2f", int(s.animationId),
                            double(s.playRate), double(s.time)));
}

int32_t unitText(char* out, int32_t capacity, const CAnimUnitSnapshot& u)
{
    return int32_t(snprintf(out, size_t(capacity), "id:%d, id:%d, id:%d", int(u.dataSource[0].animationId),
                            int(u.dataSource[1].animationId), int(u.dataSource[2].animationId)));
}

// The index is a template argument so that each Lua property gets a plain function of its own. The
// result points into the parent and copies nothing, so a view shows what a later capture writes
// and is valid no longer than its parent.
template <int I>
paLuaView<CDataSourceSnapshot> unitSource(CAnimUnitSnapshot& u)
{
    return {&u.dataSource[I]};
}
template <int I>
paLuaView<CAnimUnitSnapshot> snapshotUnit(CAnimationSnapshot& s)
{
    return {&s.animUnits[I]};
}
template <int I>
paLuaView<CDataSourceSnapshot> snapshotBlend(CAnimationSnapshot& s)
{
    return {&s.blendAnims[I]};
}
template <int I>
paLuaView<CDataSourceSnapshot> snapshotEmotion(CAnimationSnapshot& s)
{
    return {&s.emotionAnim[I]};
}
int32_t snapshotJointClassBlend(const CAnimationSnapshot& s) { return int32_t(s.jointClassBlend); }
int32_t snapshotJointClassEmotion(const CAnimationSnapshot& s) { return int32_t(s.jointClassEmotion); }
// Lua receives the id as a signed number, so ids from 0x80000000 up read as negative.
int32_t unitUniqueId(const CAnimUnitSnapshot& u) { return int32_t(u.uniqueId); }

// Reads the network's inputs, which its job may be writing meanwhile.
void snapshotCapture(CAnimationSnapshot& s, lua_State* L, CPlayerAnimation* animation)
{
    // A null animation and one without an instance lead to the same error, which does not return,
    // so the instance is valid from there on.
    CPlayerAnimationInstance* instance = animation ? animation->getInstance() : nullptr;
    if (!instance)
        luaL_error(L, "CAnimationSnapshot.capture: the player animation is not initialised");
    // Must come before the capture, which reads the values the job could be changing.
    luaCheckNotInFlight(L, instance->getNetworkInstance());
    s.captureInstance(*instance);
}

} // namespace

void luaRegisterCAnimationSnapshot(paLuaTableScope& scope)
{
    // Run first because capture takes a player animation as its argument.
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    // The source and unit classes come before the snapshot, whose properties hand out views of
    // them. Neither gets a constructor, so scripts reach them through a snapshot and can read but
    // not set their fields.
    luaBeginClass<CDataSourceSnapshot>(scope, "CDataSourceSnapshot")
        .readOnlyField("animationId", &CDataSourceSnapshot::animationId)
        .readOnlyField("playRate", &CDataSourceSnapshot::playRate)
        .readOnlyField("time", &CDataSourceSnapshot::time)
        .readOnlyField("weight", &CDataSourceSnapshot::weight)
        .readOnlyField("blendOrder", &CDataSourceSnapshot::blendOrder)
        .text<64>(&sourceText);
    luaBeginClass<CAnimUnitSnapshot>(scope, "CAnimUnitSnapshot")
        .property("dataSource0", &unitSource<0>)
        .property("dataSource1", &unitSource<1>)
        .property("dataSource2", &unitSource<2>)
        .property("uniqueId", &unitUniqueId)
        .readOnlyField("weight", &CAnimUnitSnapshot::weight)
        .readOnlyField("blendOrder", &CAnimUnitSnapshot::blendOrder)
        .text<64>(&unitText);
    luaBeginClass<CAnimationSnapshot>(scope, "CAnimationSnapshot")
        .ownedConstructor<>()
        .property("animUnits0", &snapshotUnit<0>)
        .property("animUnits1", &snapshotUnit<1>)
        .property("animUnits2", &snapshotUnit<2>)
        .property("animUnits3", &snapshotUnit<3>)
        .property("blendAnims0", &snapshotBlend<0>)
        .property("blendAnims1", &snapshotBlend<1>)
        .property("emotionAnim0", &snapshotEmotion<0>)
        .property("emotionAnim1", &snapshotEmotion<1>)
        .readOnlyField("blendAnimWeight", &CAnimationSnapshot::blendAnimWeight)
        .readOnlyField("emotionAnimWeight", &CAnimationSnapshot::emotionAnimWeight)
        .property("jointClassBlend", &snapshotJointClassBlend)
        .property("jointClassEmotion", &snapshotJointClassEmotion)
        .method("capture", &snapshotCapture);
}
