// The character visual's skin colour, skin normal and decal maps: which
// targets a player gets, the layer operations each map is composed from
// (watched through the texture source's observer, so no pixels are read),
// the done bits through the GPU task and the compression queue, and the
// shirt number's text. The source here is not initialised: it reports
// every request and draws nothing.
#include "engine/luabind/paLuaClass.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "game/charrender/decorator/CUniformDecorator.h"
#include "tests/game/charrender/character_visual_fixture.h"
#include "tests/support/render/headless_back_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Src = CCricketCharacterTextureSource;
using Op = paTextureSourceOperation;

// Edge length in pixels of the source's work targets; the skin maps must come out at this width
// too.
constexpr int32_t kWorkSize = 32;
// 1/255 rounded to a float: it turns an option byte into a fraction, so 51 becomes 0.2 and 255
// becomes 1.
constexpr float kByte = 0.003921569f;

class Spy final : public ITextureSourceObserver {
public:
    // Keeps a copy of each operation, so the tests can look at the whole sequence after the task
    // has run. The log grows until a test clears it.
    void onOperation(const Op& operation) override { ops.push_back(operation); }
    std::vector<Op> ops;
};

// Builds a visual with a source that reports to the spy. A test picks one of two routes before it
// kicks the maps: useRenderTargets draws them in the GPU task, useCompression hands them to the
// compression queue. The visual gets raw pointers to these helpers, which is why the teardown
// order matters.
class DynamicMaps : public tvtest::VisualFixture {
protected:
    void SetUp() override
    {
        VisualFixture::SetUp();
        // The tier-1 case expects its maps to carry these two paths as names, so both textures are
        // put in place before a test starts.
        addTexture(V::kTier1ColourPath);
        addTexture(V::kTier1NormalPath);
        pack = textures->loadPack("characters/none.texpack");
        source = std::make_unique<Src>(nullptr, pack, nullptr, kWorkSize);
        // The source is given the spy's address only. TearDown ends the source while the spy, a
        // member of the fixture, still exists.
        source->setObserver(&spy);
        // Distinct strengths, so a detail scaled by another's shows.
        for (int32_t i = 0; i < CCricketCharacterAssetMap::kFaceDetailCount; ++i)
            catalogue.faceDetailStrengths[i] = 1.0f + float(i) / 8.0f;
    }
    void TearDown() override
    {
        // Users go before what they use: the visual points at the queue and the source, the queue
        // at the compressor, and the compressor at the source. The pack goes last of these because
        // the source was built on it.
        visual.reset();
        queue.reset();
        if (compressor)
            compressor->dispose();
        compressor.reset();
        source.reset();
        if (pack)
            pack->unload();
        VisualFixture::TearDown();
    }
    void useRenderTargets() { visual->initDynamicMapsAsUncompressedRendertargets(&service, nullptr, source.get()); }
    void useCompression()
    {
        compressor = std::make_unique<CCricketCharacterTextureCompressor>(textures, nullptr, nullptr, source.get());
        // Sixteen places are ample for the three maps of one visual, so no map is refused on this
        // route; the test of a full queue builds its own with one place.
        queue = std::make_unique<CCricketCharacterTextureCompressionQueue>(compressor.get(), 16);
        visual->initDynamicMapsAsDxtCompressed(queue.get(), &service, nullptr, source.get());
    }
    float strength(int32_t detail) const { return catalogue.faceDetailStrengths[detail]; }

    CTexturePack* pack = nullptr;
    std::unique_ptr<Src> source;
    std::unique_ptr<CCricketCharacterTextureCompressor> compressor;
    std::unique_ptr<CCricketCharacterTextureCompressionQueue> queue;
    CAppGpuTaskService service;
    CUniformDecorator decorator;
    Spy spy;
};

// What a test expects of one operation. The defaults stand for an unscaled, unshifted layer, so a
// short entry such as {kBase, 2} also checks that the amount and the shift are zero.
struct Want {
    Op::Kind kind;
    int32_t layer;
    float amount = 0.0f;
    int32_t shiftY = 0;
};

std::string describe(const Op& op)
{
    return "kind " + std::to_string(int(op.kind)) + " layer " + std::to_string(op.layer) + " amount " +
           std::to_string(op.amount) + " shift (" + std::to_string(op.shiftX) + ", " + std::to_string(op.shiftY) + ")";
}

void expectOps(const std::vector<Op>& got, const std::vector<Want>& want)
{
    // A failed ASSERT leaves only this helper, not the test that called it. It protects the
    // indexing below, but a caller that indexes the list itself has to check the size again.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i) + ": " + describe(got[i]));
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].layer, want[i].layer);
        EXPECT_FLOAT_EQ(got[i].amount, want[i].amount);
        // No layer is expected to move sideways, so Want has no field for it.
        EXPECT_EQ(got[i].shiftX, 0);
        EXPECT_EQ(got[i].shiftY, want[i].shiftY);
    }
}

// Indices of the catalogue's face-detail strengths.
enum { kAge, kCheeks, kChin, kCrowsfeet, kDimples, kForehead, kFrown, kNasolabial, kOrbicularis, kPeriorbital,
       kPhiltrum, kBristles, kFreckles, kPimples, kPitts, kRuddy, kScar, kLips, kEyelashes };

// Sets nearly all the skin options at once and checks the complete list of operations, so a layer
// that is lost, added or moved shows as a difference.
TEST_F(DynamicMaps, LayerSequence)
{
    useRenderTargets();
    visual->uniformDecorator = &decorator;
    CCricketCharacterSkinOptions& s = config.skinOptions;
    // The ethnicity picks the base layer: 2 here gives {kBase, 2} at the start of both the colour
    // and the normal map.
    config.common.ethnicity = 2;
    // The strength bytes run from 10 to 190 without a repeat, so an amount taken from the wrong
    // option gives a wrong number.
    s.ruddy = 10, s.freckles = 20, s.bristles = 30, s.pitts = 40, s.scar = 50, s.pimples = 60, s.eyelashes = 70;
    s.lips = 80, s.age = 90, s.cheeks = 100, s.chin = 110, s.crowsfeet = 120, s.dimples = 130, s.dimplesType = 1;
    s.forehead = 140, s.frown = 150, s.nasolabial = 160, s.orbicularis = 170, s.periorbital = 180;
    s.periorbitalType = 1, s.philtrum = 190, s.eyebrowShape = 2, s.eyebrowHeight = 0, s.stubbleShape = 1;
    s.zincPattern = 1, s.skinOptions = 0;
    // The amount expected for an option byte: its fraction of 255 times the strength of that
    // detail. Freckles are index 12 with strength 1 + 12/8 = 2.5, so byte 20 gives 20/255 x 2.5,
    // about 0.196.
    auto a = [&](int byte, int detail) { return float(byte) * kByte * strength(detail); };

    visual->kickMapsNow(config, uniform);
    ASSERT_NE(visual->skinColourMap(), nullptr);
    ASSERT_NE(visual->skinNormalMap(), nullptr);
    ASSERT_NE(visual->decalMap(), nullptr);
    EXPECT_EQ(visual->flags() & V::kMapsDone, 0u) << "every map is queued";
    // One bit for each map the task has to draw: 1 and 2 for the two skin maps and 4 for the
    // decal, together 7.
    EXPECT_EQ(visual->mapTaskKinds(), 7u);
    EXPECT_TRUE(visual->isMapTaskQueued());
    EXPECT_TRUE(visual->isBeingStreamed());
    EXPECT_TRUE(spy.ops.empty()) << "nothing is drawn before the task runs";

    // A single update runs the whole task, so all three done bits change together.
    service.update(nullptr);
    EXPECT_EQ(visual->flags() & V::kMapsDone, V::kMapsDone);
    EXPECT_FALSE(visual->isBeingStreamed());
    EXPECT_FALSE(visual->isMapTaskQueued());
    // The first 18 entries build the colour map and the other 13 the normal map. Bristles, pitts
    // and scar each draw an overlay and then a multiply with the same amount. Eyebrow shape 2
    // gives layer 27, moved down 5 by height 0. The decal map adds no entry to this list.
    expectOps(spy.ops, {
                           {Op::kBase, 2},
                           {Op::kMultiply, 20, a(10, kRuddy)},
                           {Op::kMultiply, 21, a(20, kFreckles)},
                           {Op::kOverlay, 14, a(30, kBristles)},
                           {Op::kMultiply, 13, a(30, kBristles)},
                           {Op::kOverlay, 16, a(40, kPitts)},
                           {Op::kMultiply, 15, a(40, kPitts)},
                           {Op::kOverlay, 18, a(50, kScar)},
                           {Op::kMultiply, 17, a(50, kScar)},
                           {Op::kOverlay, 19, a(60, kPimples)},
                           {Op::kMultiply, 37, a(70, kEyelashes)},
                           {Op::kMultiply, 36, a(80, kLips)},
                           {Op::kTintAll, -1},
                           {Op::kTwoTint, 27, 0.0f, 5},
                           {Op::kTwoTint, 34},
                           {Op::kTwoTint, 32},
                           {Op::kAlphaBlendTinted, 22},
                           {Op::kCopyInto, -1},
                           {Op::kBase, 2},
                           {Op::kOverlay, 0, a(90, kAge)},
                           {Op::kOverlay, 1, a(100, kCheeks)},
                           {Op::kOverlay, 2, a(110, kChin)},
                           {Op::kOverlay, 3, a(120, kCrowsfeet)},
                           {Op::kOverlay, 5, a(130, kDimples)},
                           {Op::kOverlay, 6, a(140, kForehead)},
                           {Op::kOverlay, 7, a(150, kFrown)},
                           {Op::kOverlay, 8, a(160, kNasolabial)},
                           {Op::kOverlay, 9, a(170, kOrbicularis)},
                           {Op::kOverlay, 11, a(180, kPeriorbital)},
                           {Op::kOverlay, 12, a(190, kPhiltrum)},
                           {Op::kProcessNormalsInto, -1},
                       });
    // Repeated from expectOps because its ASSERT does not stop this test, and index 30 is read
    // below.
    ASSERT_EQ(spy.ops.size(), 31u);
    // Entries 0 and 18 are the two base layers, where the composition of each map starts.
    EXPECT_EQ(spy.ops[0].mapKind, Src::kKindColour);
    EXPECT_EQ(spy.ops[18].mapKind, Src::kKindNormal);
    // Entries 17 and 30 are the last of each map: they write the composed result into the texture
    // that the visual holds.
    EXPECT_EQ(spy.ops[17].target, visual->skinColourMap());
    EXPECT_EQ(spy.ops[30].target, visual->skinNormalMap());
    // The tint over the whole colour map comes from the adjustment of ethnicity 2, evaluated at
    // the player's skin tone.
    const vec4 tone = catalogue.skinAdjustments[2].multiplier(s.skinTone);
    EXPECT_FLOAT_EQ(spy.ops[12].tints[0].x, tone.x);
    EXPECT_FLOAT_EQ(spy.ops[12].tints[0].w, tone.w);
}

// The tinted layers (two-tint, three-tint, alpha-blended) of both maps,
// with the eyebrows' vertical shift.
TEST_F(DynamicMaps, TintedLayersFollowTheSkinOptions)
{
    struct Case {
        const char* name;
        // Each edit starts from default options, so a case names only what it changes.
        std::function<void(CCricketCharacterSkinOptions&)> edit;
        std::vector<Want> want;
    };
    // The eyebrows, the stubble and the body hair are drawn in this order in each case, and with
    // no zinc pattern set the list ends there. A zinc pattern adds one or two blended layers after
    // them.
    const Case cases[] = {
        {"eyebrow height 0 moves down 5",
         [](auto& s) { s.eyebrowHeight = 0; },
         {{Op::kTwoTint, 25, 0, 5}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}}},
        {"eyebrow height 255 moves up 5",
         [](auto& s) { s.eyebrowHeight = 255; },
         {{Op::kTwoTint, 25, 0, -5}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}}},
        {"eyebrow height 128 stays",
         [](auto& s) { s.eyebrowHeight = 128; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}}},
        {"stubble 4 is layer 34",
         [](auto& s) { s.eyebrowHeight = 128, s.stubbleShape = 4; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 34}, {Op::kTwoTint, 32}}},
        {"zinc 5 draws 23 then 24",
         [](auto& s) { s.eyebrowHeight = 128, s.zincPattern = 5; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}, {Op::kAlphaBlendTinted, 23},
          {Op::kAlphaBlendTinted, 24}}},
        {"zinc 4 draws 22 then 24",
         [](auto& s) { s.eyebrowHeight = 128, s.zincPattern = 4; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}, {Op::kAlphaBlendTinted, 22},
          {Op::kAlphaBlendTinted, 24}}},
        {"zinc 3 draws 24",
         [](auto& s) { s.eyebrowHeight = 128, s.zincPattern = 3; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}, {Op::kAlphaBlendTinted, 24}}},
        {"compression gear on both maps",
         [](auto& s) { s.eyebrowHeight = 128, s.skinOptions = CCricketCharacterSkinOptions::kCompressionGear; },
         {{Op::kTwoTint, 25}, {Op::kTwoTint, 33}, {Op::kTwoTint, 32}, {Op::kThreeTint, 39},
          {Op::kAlphaBlendTinted, 38}}},
    };
    useRenderTargets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a zinc pattern or a stubble shape would carry over into the cases
        // that follow.
        config.skinOptions = CCricketCharacterSkinOptions();
        c.edit(config.skinOptions);
        // The spy keeps adding to its list, so the operations of the previous case have to go
        // first.
        spy.ops.clear();
        visual->kickMapsNow(config, uniform);
        service.update(nullptr);
        // Picks the tinted operations out of both maps in the order they ran, so layers of the
        // colour map come before those of the normal map.
        std::vector<Op> tinted;
        for (const Op& op : spy.ops)
            if (op.kind == Op::kTwoTint || op.kind == Op::kThreeTint || op.kind == Op::kAlphaBlendTinted)
                tinted.push_back(op);
        expectOps(tinted, c.want);
    }
}

// Reads the tints handed to the four tinted layers and compares them with the swatch entries that
// the options select.
TEST_F(DynamicMaps, TintsComeFromTheSwatchesWithTheirOpacities)
{
    useRenderTargets();
    // Each swatch gets three entries with different reds, so a wrong index shows in the x
    // component of a tint.
    for (CCricketCharacterColourSwatch* swatch :
         {&catalogue.bodyHairSwatch, &catalogue.bodyHairHighlightSwatch, &catalogue.zincSwatch})
        for (uint8_t r : {uint8_t(61), uint8_t(122), uint8_t(203)})
            *swatch->palette.pushBack() = CSwatchEntry{r, uint8_t(r / 2), 7};
    CCricketCharacterSkinOptions& s = config.skinOptions;
    // Opacity 51 is 0.2 of full and 255 is exactly full. The stubble and the body hair share
    // colour 1, so their tints differ by opacity alone.
    s.eyebrowColour = 0, s.stubbleColour = 1, s.stubbleOpacity = 51, s.bodyhairColour = 1, s.bodyhairOpacity = 255;
    // One past the count has to wrap round to entry 1: in a swatch of three colours, 4 becomes 1.
    s.zincPattern = 1, s.zincColour = uint8_t(catalogue.zincSwatch.colourCount() + 1);
    visual->kickMapsNow(config, uniform);
    service.update(nullptr);
    std::vector<Op> tinted;
    for (const Op& op : spy.ops)
        if (op.kind == Op::kTwoTint || op.kind == Op::kAlphaBlendTinted)
            tinted.push_back(op);
    // In drawing order these are eyebrows, stubble, body hair and zinc. For the stubble, the first
    // tint is the hair colour and the second the highlight, and both are scaled by its opacity.
    ASSERT_EQ(tinted.size(), 4u);
    const vec4 hair1 = catalogue.bodyHairSwatch.getColour(1);
    const vec4 highlight1 = catalogue.bodyHairHighlightSwatch.getColour(1);
    EXPECT_FLOAT_EQ(tinted[0].tints[0].w, catalogue.bodyHairSwatch.getColour(0).w) << "eyebrows at full alpha";
    EXPECT_FLOAT_EQ(tinted[1].tints[0].x, hair1.x);
    EXPECT_FLOAT_EQ(tinted[1].tints[0].w, hair1.w * 0.2f) << "stubble alpha times its opacity";
    EXPECT_FLOAT_EQ(tinted[1].tints[1].w, highlight1.w * 0.2f);
    EXPECT_FLOAT_EQ(tinted[2].tints[0].w, hair1.w) << "body hair at opacity 255";
    // Guards the checks above: if entries 0 and 1 had the same red, a wrong index would go
    // unnoticed.
    EXPECT_NE(hair1.x, catalogue.bodyHairSwatch.getColour(0).x);
    const vec4 zinc = catalogue.zincSwatch.getColour(1);
    EXPECT_FLOAT_EQ(tinted[3].tints[0].x, zinc.x) << "the zinc colour wraps round its swatch";
}

// Shows which maps a visual makes itself: ethnicity 7 uses the two shared tier-1 textures for the
// skin, and the decal needs both a decorator and a category other than umpire.
TEST_F(DynamicMaps, TargetsFollowTheEthnicityCategoryAndDecorator)
{
    struct Case {
        const char* name;
        uint8_t ethnicity;
        int32_t category;
        bool decorator;
        bool skinMaps, decal;
        // Sum of the bits of the maps to draw: skin maps without a decal give 1 + 2 = 3, a decal
        // alone gives 4.
        uint32_t taskKinds;
    };
    const Case cases[] = {
        {"player", 0, kVisualBowler, true, true, true, 7},
        {"tier-1 player keeps a decal", 7, kVisualBatter, true, false, true, 4},
        {"umpire has no decal", 1, kVisualUmpire, true, true, false, 3},
        {"no decorator, no decal", 1, kVisualFielder, false, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new visual for each case, so that no flag or texture of the previous one decides the
        // result. It has to be set up for render targets again.
        visual = std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr);
        useRenderTargets();
        // Set before the kick, because that is when the visual decides whether it gets a decal
        // map.
        visual->uniformDecorator = c.decorator ? &decorator : nullptr;
        config.common.ethnicity = c.ethnicity;
        ASSERT_TRUE(configure(*visual, c.category));
        visual->kickMapsNow(config, uniform);
        EXPECT_EQ(visual->mapTaskKinds(), c.taskKinds);
        EXPECT_EQ(visual->hasFlag(V::kStaticHeadTextures), !c.skinMaps);
        ASSERT_NE(visual->skinColourMap(), nullptr);
        ASSERT_NE(visual->skinNormalMap(), nullptr);
        const std::string colourName = visual->skinColourMap()->getName();
        const std::string normalName = visual->skinNormalMap()->getName();
        if (c.skinMaps) {
            char want[64];
            // The name holds the address of the visual, so two visuals that are alive together
            // cannot ask for a target under the same name.
            std::snprintf(want, sizeof want, "skin_0x%llx_col",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(visual.get())));
            EXPECT_EQ(colourName, want);
            EXPECT_TRUE(visual->skinColourMap()->isRenderTarget());
            EXPECT_EQ(visual->skinColourMap()->getWidth(), kWorkSize);
            EXPECT_TRUE(visual->skinColourMap()->isMipMapped());
            EXPECT_NE(normalName.find("_nrm"), std::string::npos);
        } else {
            EXPECT_EQ(colourName, V::kTier1ColourPath);
            EXPECT_EQ(normalName, V::kTier1NormalPath);
        }
        EXPECT_EQ(visual->decalMap() != nullptr, c.decal);
        // A map that is not wanted counts as done from the start; otherwise the full set of done
        // bits could not be reached and the visual would seem to stream for ever.
        EXPECT_EQ(visual->hasFlag(V::kDecalMapDone), !c.decal);
        service.update(nullptr);
        EXPECT_EQ(visual->flags() & V::kMapsDone, V::kMapsDone);
        // Ended here because assigning the next visual would create the new one before the old one
        // is destroyed.
        visual.reset();
    }
}

// Cancelling has to set the done bits just as drawing does, since nothing else would end the
// streaming state of a visual whose task is gone.
TEST_F(DynamicMaps, ACancelledTaskStillCountsItsMapsDone)
{
    useRenderTargets();
    visual->uniformDecorator = &decorator;
    visual->kickMapsNow(config, uniform);
    EXPECT_TRUE(visual->isBeingStreamed());
    service.cancelAll();
    EXPECT_EQ(visual->flags() & V::kMapsDone, V::kMapsDone);
    EXPECT_FALSE(visual->isBeingStreamed());
    EXPECT_TRUE(spy.ops.empty()) << "a cancelled task draws nothing";

    // A visual disposed while its task waits takes it out of the queue.
    visual->kickMapsNow(config, uniform);
    // One task stands for all the maps of a visual, however many it draws.
    EXPECT_EQ(service.getPendingTaskCount(), 1);
    visual->dispose();
    EXPECT_EQ(service.getPendingTaskCount(), 0);
    // Nothing may be left in the service at this point: a task still queued would call into the
    // disposed visual.
    service.update(nullptr);
    EXPECT_TRUE(spy.ops.empty());
}

// On this route the maps go into the queue as separate items and the GPU task carries none, so the
// done bits have to come from the queue's steps alone.
TEST_F(DynamicMaps, TheCompressionQueueDrawsOneMapPerStep)
{
    useCompression();
    visual->uniformDecorator = &decorator;
    visual->kickMapsNow(config, uniform);
    // Three items because the decorator brings a decal; kinds 0, 1 and 2 stand in the order they
    // were added.
    ASSERT_EQ(queue->count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(queue->item(i).kind, i);
    EXPECT_EQ(visual->mapTaskKinds(), 0u) << "the task only refreshes the parameters";
    EXPECT_EQ(visual->flags() & V::kMapsDone, 0u);
    service.update(nullptr);
    EXPECT_TRUE(spy.ops.empty());
    EXPECT_EQ(visual->flags() & V::kMapsDone, 0u) << "the task's empty run marks nothing";

    int steps = 0;
    // The limit of 10 ends the loop if a done bit never comes, and the count below then reports
    // it.
    for (; steps < 10 && (visual->flags() & V::kMapsDone) != V::kMapsDone; ++steps)
        queue->step(nullptr);
    EXPECT_EQ(visual->flags() & V::kMapsDone, V::kMapsDone);
    // Step 1 begins kind 0. Step 2 finishes it and begins kind 2, which moved up from the end.
    // Step 3 finishes that and begins kind 1, and step 4 finishes it. So n maps take n + 1 steps.
    EXPECT_EQ(steps, 4) << "each map begins a step after the last finished";
    ASSERT_FALSE(spy.ops.empty());
    EXPECT_EQ(spy.ops.front().kind, Op::kBase);
    int copies = 0, normals = 0;
    for (const Op& op : spy.ops) {
        // Each comparison adds 0 or 1, so the sums count the operations that ended in the visual's
        // own textures.
        copies += op.kind == Op::kCopyInto && op.target == visual->skinColourMap();
        normals += op.kind == Op::kProcessNormalsInto && op.target == visual->skinNormalMap();
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(normals, 1);
    EXPECT_EQ(queue->count(), 0);

    // A visual disposed while queued leaves nothing behind to call it.
    visual->kickMapsNow(config, uniform);
    // One step puts the first item in progress while the others wait, so the dispose below has to
    // remove both sorts.
    queue->step(nullptr);
    EXPECT_TRUE(queue->inProgress());
    visual->dispose();
    EXPECT_EQ(queue->count(), 0);
    EXPECT_FALSE(queue->inProgress());
    // Would call back into the disposed visual if an item had stayed behind.
    queue->step(nullptr);
}

TEST_F(DynamicMaps, AFullQueueDoesNotLeaveTheVisualWaiting)
{
    compressor = std::make_unique<CCricketCharacterTextureCompressor>(textures, nullptr, nullptr, source.get());
    // Room for one item only: the colour map takes it and the normal map is refused. The refused
    // map has to be marked done, as no step of the queue will ever complete it.
    queue = std::make_unique<CCricketCharacterTextureCompressionQueue>(compressor.get(), 1);
    visual->initDynamicMapsAsDxtCompressed(queue.get(), &service, nullptr, source.get());
    visual->kickMapsNow(config, uniform);
    EXPECT_EQ(queue->count(), 1);
    EXPECT_FALSE(visual->hasFlag(V::kColourMapDone));
    EXPECT_TRUE(visual->hasFlag(V::kNormalMapDone)) << "refused: it keeps what it held";
}

// At a Lua state's close the queue may be finalised before the visual:
// the visual's dispose must not reach into it then.
TEST_F(DynamicMaps, AQueueThatEndedFirstIsLeftAlone)
{
    useCompression();
    visual->uniformDecorator = &decorator;
    visual->kickMapsNow(config, uniform);
    ASSERT_EQ(queue->count(), 3);
    // The binding has to forget the address while the queue still exists; the visual's dispose,
    // run after the queue is freed, then has to leave the old pointer alone.
    luaForgetObjectPointer(&g_CCricketCharacterTextureCompressionQueueClassInfo, queue.get());
    queue.reset();
    visual->dispose();
    EXPECT_TRUE(visual->isDisposed());
}

// Whatever a frame left behind, each composition starts from the whole
// target and the default depth and stencil states.
TEST_F(DynamicMaps, CompositionsRestoreTheRenderState)
{
    useRenderTargets();
    // The back buffer is 320 by 200 and the bound target 48 by 24, so a viewport reset to the
    // wrong surface shows in the sizes below.
    tvtest::render::HeadlessBackEnd gpu(320, 200);
    PRenderInterface* ri = gpu.renderInterface();
    paTextureManager targets(nullptr, nullptr, nullptr, nullptr, gpu.device());
    CTextureParams params("bound_target");
    params.width = 48;
    params.height = 24;
    params.isRenderTarget = true;
    CTexture2* bound = targets.create(params);
    ASSERT_NE(bound, nullptr);
    ASSERT_TRUE(gpu.beginScene());
    ASSERT_EQ(ri->setRenderTarget(0, bound, 0, 0), kPOk);
    using Compose = void (V::*)(PRenderInterface*);
    // Calls the two composing methods directly, without task or queue, so that the device states
    // can be read straight after each one.
    for (Compose compose : {&V::composeSkinColour, &V::composeSkinNormal}) {
        // This viewport, the disabled depth test and the enabled stencil are all the opposite of
        // what is expected afterwards, so a state left alone fails. They are set again for each
        // method because the first one has restored them.
        ri->setViewport(5, 6, 7, 8);
        ri->setDepthTest(false, 7);
        const PRenderInterface::StencilSide side{7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
        ri->setStencil(true, side);
        // Makes the check for a non-empty list speak of this method and not of the one before.
        spy.ops.clear();
        (visual.get()->*compose)(ri);
        EXPECT_FALSE(spy.ops.empty());
        plat::gfx::Viewport viewport{};
        ASSERT_EQ(gpu.device()->getViewport(&viewport), plat::gfx::Result::Ok);
        EXPECT_EQ(viewport.x, 0u);
        EXPECT_EQ(viewport.y, 0u);
        EXPECT_EQ(viewport.width, 48u) << "the bound target's size";
        EXPECT_EQ(viewport.height, 24u);
        EXPECT_EQ(gpu.device()->getRenderState(plat::gfx::RenderState::ZEnable), 1u);
        EXPECT_EQ(gpu.device()->getRenderState(plat::gfx::RenderState::StencilEnable), 0u);
    }
    // The target is unbound before its last use here, the unload, so the device does not keep a
    // released texture bound.
    ri->resetRenderTargets();
    gpu.endScene();
    bound->unload();
}

TEST(DynamicMapsLettering, ShirtNumberText)
{
    // The zero goes only before a single digit from 0 to 9: 0 becomes "00" and 9 becomes "09",
    // while 10 and -1 already fill two places and stay as they are.
    struct Case {
        int32_t number;
        bool leadingZero;
        const char* want;
    } const cases[] = {{7, true, "07"}, {12, true, "12"}, {-1, true, "-1"}, {7, false, "7"},
                       {0, true, "00"}, {9, true, "09"},  {10, true, "10"}};
    for (const Case& c : cases) {
        char text[16];
        CBrenvaskCharacterVisual::formatShirtNumber(text, c.number, c.leadingZero);
        EXPECT_STREQ(text, c.want) << c.number << (c.leadingZero ? " with" : " without") << " leading zero";
    }
}

} // namespace
