// The body channel and animated props against their aims (no packaged peer
// fits): 22 channels with blends and targets, evaluate at most 60 us a
// frame for all of them; 2,000 crowd props, update at most 0.5 ms a frame.
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/text/paString.h"
#include "tools/blobpack/animblob.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times a frame of body channels and a frame of crowd props, both playing the same eight generated
// clips. Clips builds and registers them once, and clips() shares them between the two benchmarks.
// The channels reach their clips through BenchController, a minimal controller that plays one clip
// at full weight. Both loops advance a clock by 33,333 a frame, and starting new animations is
// kept out of the measured time.
struct SetDeleter {
    void operator()(CAnimationSet* set) const { set->destroy(); }
};
using SetPtr = std::unique_ptr<CAnimationSet, SetDeleter>;

animblob::Clip benchClip(const std::string& name, float duration)
{
    animblob::Clip c;
    c.name = name;
    c.duration = duration;
    c.sampleRate = 30;
    // Rounds to the nearest number of intervals and adds one for the closing key. 0.8 s gives 24 +
    // 1.5 = 25.5, cut to 25 keys; without the extra half, a product just under a whole number
    // would lose a key.
    c.keyCount = uint16_t(duration * 30.0f + 1.5f);
    animblob::Channel move;
    move.node = "root";
    move.kind = animblob::Translation;
    move.format = 16;
    // 0.05 a key at 30 keys a second is a steady 1.5 units a second along z.
    for (uint16_t k = 0; k < c.keyCount; ++k)
        move.values.push_back({0, 0, float(k) * 0.05f, 0});
    c.channels = {move};
    return c;
}

struct Clips {
    Clips()
    {
        animblob::Set s;
        s.nodes = {{"root", 7}, {"spine", 1}};
        // The durations run from 0.8 s for clip0 to 2.2 s for clip7, so the clips differ in length
        // and key count.
        for (int i = 0; i < 8; ++i)
            s.clips.push_back(benchClip("clip" + std::to_string(i), 0.8f + 0.2f * float(i)));
        bytes = animblob::writeSet(s);
        set.reset(static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("bench"))));
        if (set->acceptBlob(bytes.data(), uint32_t(bytes.size())))
            set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
        provider.addAnimationSet(set.get());
    }
    // The destructor body runs before the members are destroyed, so the set leaves the provider
    // while both still exist.
    ~Clips() { provider.removeAnimationSet(set.get()); }
    // Members are destroyed in reverse order, so the bytes, declared first, outlast the set that
    // was initialised from them. Keep them ahead of the set.
    std::vector<uint8_t> bytes;
    SetPtr set;
    CAnimationProvider provider;
};

Clips& clips()
{
    static Clips c;
    return c;
}

class BenchController final : public CBodyAnimationController {
public:
    const paLuaClassInfo* getClassInfo() const override { return &g_CBodyAnimationControllerClassInfo; }
    void initCommand(CBodyCommandParams&, CBodyCommandChannels&, lua_State*, int) override {}
    // Looks the command's clip up by name and makes it the only context, at weight 1. If no clip
    // is found the duration falls back to 1 second.
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams&,
                          CBodyCommandChannels&, CBodyCommandPlayState& play) override
    {
        const int32_t handle = provider.getAnimationHandle(params.anim.c_str());
        const CAnimation* c = provider.getAnimationByHandle(handle);
        play.contextHandles[0] = handle;
        play.contextWeights[0] = 1.0f;
        play.contextCount = 1;
        play.duration = c ? c->getDuration() : 1.0f;
        play.motionScale = 1.0f;
        play.playRate = params.playrate;
    }
    void advance(float, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    vec2 getMotion(CAnimationProvider& provider, const char* root, float from, float to, const CBodyCommandParams&,
                   const CBodyCommandChannels& channels, const CBodyCommandPlayState& play) override
    {
        return getBodyMotion(provider, root, from, to, channels, play);
    }
    void updateVelocity(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    void updateControllerVector(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&, vec2*) override {}
};

// One frame of 22 channels; every 10th frame a channel gets a new command
// with a target (so blends and steering run most of the time).
void BM_BodyChannels22(benchmark::State& state)
{
    BenchController* controller = new BenchController();
    controller->hold();
    std::vector<std::unique_ptr<CBodyAnimationChannel>> channels;
    for (int i = 0; i < 22; ++i)
        channels.push_back(std::make_unique<CBodyAnimationChannel>(&clips().provider, "root"));
    Time now{0};
    int64_t frame = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < channels.size(); ++i) {
            // The channels take turns: frame 0 serves channels 0, 10 and 20, frame 1 serves 9 and
            // 19. That is two or three new commands a frame, and channel 1 is evaluated without
            // one until frame 9.
            if ((frame + int64_t(i)) % 10 == 0) {
                state.PauseTiming();
                // frame + i is a multiple of 10 here, so the remainder by 8 steps through 0, 2, 4
                // and 6. Only the even clips are played, and a channel's next command always names
                // a different clip from its last.
                CBodyCommand* c =
                    new CBodyCommand(paString::fromCString(("clip" + std::to_string((frame + i) % 8)).c_str()),
                                     controller);
                c->params.loopCount = 1;
                c->params.targetPos = {float(i), float(frame % 50)};
                // The target lies 1,000,000 ahead, about 30 frames, but the next command comes
                // after 10, so a channel is still on its way to the target when it is replaced.
                c->params.targetTime = Time::add(now, Time{1000000});
                // This is a unit vector: 0.36 + 0.64 = 1.
                c->params.targetFacing = {0.6f, 0.8f};
                channels[i]->playCommand(c);
                state.ResumeTiming();
            }
            vec2 p, d, v;
            bool valid;
            channels[i]->evaluate(1.0f / 30.0f, now, &p, &d, &v, &valid, nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(p);
        }
        now = Time::add(now, Time{33333});
        ++frame;
    }
    // The channels go first, so this function's hold on the controller lasts until nothing here
    // uses it any more.
    channels.clear();
    controller->drop();
}
BENCHMARK(BM_BodyChannels22)->Unit(benchmark::kMicrosecond);

// 2,000 crowd props (no root joint), cross-fading now and then.
void BM_CrowdProps2000(benchmark::State& state)
{
    std::vector<std::unique_ptr<CAnimatedProp>> props;
    for (int i = 0; i < 2000; ++i) {
        props.push_back(std::make_unique<CAnimatedProp>());
        props.back()->initialise(&clips().provider, CNode{}, nullptr);
        // i % 8 and i % 7 together give 56 different pairs of clip and offset, which keeps the
        // props from running in step.
        props.back()->playAnimation(("clip" + std::to_string(i % 8)).c_str(), {0, 0}, {0, 1}, Time{0},
                                    float(i % 7) * 0.1f, 0.0f);
    }
    Time now{0};
    int64_t frame = 0;
    for (auto _ : state) {
        // Every 90 frames, about 3 seconds, each third prop (667 of them) gets a new animation.
        // Prop 3 gets clip3 again at frame 0 and clip5 at frame 90, since 93 % 8 = 5.
        if (frame % 90 == 0) {
            state.PauseTiming();
            for (size_t i = 0; i < props.size(); i += 3)
                props[i]->playAnimation(("clip" + std::to_string((i + size_t(frame)) % 8)).c_str(), {0, 0}, {0, 1},
                                        now, 0.0f, 0.5f);
            state.ResumeTiming();
        }
        // One iteration updates all 2,000 props, so the reported time is compared with 500 us.
        for (auto& prop : props)
            benchmark::DoNotOptimize(prop->update(now));
        now = Time::add(now, Time{33333});
        ++frame;
    }
}
BENCHMARK(BM_CrowdProps2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
