// Shader parameter collections over the fixture's four instances, the
// shader-instance helpers, and the texture swap service that fills texture
// collections over the headless texture manager.
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "tests/engine/render/shader_parameters_fixture.h"

#include <memory>

namespace {

using Scene = tvtest::ShaderParameterScene;

class ShaderParameterCollection : public Scene {};

// add returns true for an instance that is already bound but does not bind it twice, so three
// successful calls give a count of 2.
TEST_F(ShaderParameterCollection, AddBindsInstancesWithTheParameterOnce)
{
    CShaderParameterCollection tint("Tint");
    EXPECT_FALSE(tint.add(plain0)) << "plain has no Tint";
    EXPECT_EQ(tint.boundShaderInstanceCount(), 0);
    EXPECT_TRUE(tint.add(lit0));
    EXPECT_TRUE(tint.add(lit0));
    EXPECT_TRUE(tint.add(lit1));
    EXPECT_EQ(tint.boundShaderInstanceCount(), 2);
    EXPECT_EQ(tint.getBoundInstance(0), lit0);
    EXPECT_TRUE(tint.remove(lit0));
    EXPECT_FALSE(tint.remove(lit0));
    EXPECT_EQ(tint.boundShaderInstanceCount(), 1);
    EXPECT_EQ(own(lit0, kTint), nullptr) << "a collection of unset kind writes nothing";
}

TEST_F(ShaderParameterCollection, AFloatSetBeforeAddIsWrittenOnAdd)
{
    // The value is kept while nothing is bound and written by each later add. Gloss is index 1 in
    // lit and 0 in plain, so the parameter has to be resolved by name for each instance.
    CShaderParameterCollection gloss("Gloss");
    gloss.setFloat(0.5f);
    EXPECT_TRUE(gloss.add(lit0));
    EXPECT_TRUE(gloss.add(plain0));
    EXPECT_EQ(scalar(lit0, kGloss), 0.5f);
    EXPECT_EQ(scalar(plain0, kPlainGloss), 0.5f);
    // Copied as a number, so the second write cannot alter what it is compared with.
    const uint32_t before = own(lit0, kGloss)->changeId;
    gloss.setFloat(0.75f);
    EXPECT_EQ(scalar(lit0, kGloss), 0.75f);
    EXPECT_EQ(scalar(plain0, kPlainGloss), 0.75f);
    EXPECT_GT(own(lit0, kGloss)->changeId, before) << "each write takes a new stamp";
}

TEST_F(ShaderParameterCollection, ExtractionTakesTheFirstInstancesValueAndPassesItOn)
{
    ASSERT_EQ(lit0->setFloatByIndex(kGloss, 0.25f), kPOk);
    CShaderParameterCollection gloss("Gloss");
    gloss.setFloat(0.5f);
    // The request serves one add only. lit0's 0.25 replaces the collection's 0.5 and the request
    // ends, so plain0 is given 0.25 instead of being read.
    gloss.extractFromNextShaderInstance();
    EXPECT_TRUE(gloss.add(lit0));
    EXPECT_EQ(gloss.getFloat(), 0.25f);
    EXPECT_FALSE(gloss.extractsFromNext());
    EXPECT_TRUE(gloss.add(plain0));
    EXPECT_EQ(scalar(plain0, kPlainGloss), 0.25f);
}

TEST_F(ShaderParameterCollection, Vec4WritesAllFourAndSkipsTextureKinds)
{
    CShaderParameterCollection tint("Tint");
    EXPECT_TRUE(tint.add(lit0));
    // The collection had no kind when lit0 was added, so this call both sets the kind and writes
    // to the instance already bound.
    tint.setVec4(vec4(1, 2, 3, 4));
    const PShaderParameterValue* value = own(lit0, kTint);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value.vector[3], 4.0f);
    EXPECT_EQ(value->format, 3) << "the definition's data type";
    CShaderParameterCollection diffuse("Diffuse");
    // Binding goes by name alone, so add succeeds for a texture parameter; the kind is checked
    // when the number is written.
    EXPECT_TRUE(diffuse.add(lit0));
    diffuse.setFloat(1.0f);
    EXPECT_EQ(own(lit0, kDiffuse), nullptr) << "a texture parameter takes no number";
}

TEST_F(ShaderParameterCollection, ABindingWhoseInstanceWentIsDropped)
{
    CShaderParameterCollection gloss("Gloss");
    gloss.add(lit0);
    gloss.add(plain0);
    // The object is taken out of the database first and then deleted by the test. The collection
    // is not told about either step.
    ASSERT_EQ(db->removeObject(lit0), kPOk);
    delete lit0;
    lit0 = nullptr;
    gloss.setFloat(2.0f); // would write into the freed instance without the check
    // Counted after the write, which is where the dead binding is dropped. plain0 then moves from
    // place 1 to place 0.
    EXPECT_EQ(gloss.boundShaderInstanceCount(), 1);
    EXPECT_EQ(gloss.getBoundInstance(0), plain0);
    EXPECT_EQ(scalar(plain0, kPlainGloss), 2.0f);
}

TEST_F(ShaderParameterCollection, ATextureIsHeldThroughTheScriptsUnload)
{
    addTexture("tex/a");
    CTexture2* texture = manager->load("tex/a");
    manager->update();
    ASSERT_TRUE(texture->isLoaded());
    // Unbound: no shader slot holds the texture, only the collection.
    CShaderParameterCollection diffuse("Diffuse");
    // The collection takes a reference of its own here. The name is read through the raw pointer
    // after the unload and two manager updates, so that reference has to keep the texture alive.
    diffuse.setTextureFrom(texture);
    EXPECT_EQ(diffuse.getTexture(), texture);
    texture->unload(); // the script's reference
    manager->update();
    manager->update();
    EXPECT_EQ(manager->destroyQueueCount(), 0);
    EXPECT_TRUE(manager->exists(paString::fromCString("tex/a")));
    EXPECT_STREQ(texture->getName(), "tex/a");
    diffuse.add(lit0);
    EXPECT_EQ(textureIn(lit0, kDiffuse), texture);
    // dispose clears both the texture and the name. The collection's destructor still runs at the
    // end of the test, after this.
    diffuse.dispose();
    EXPECT_EQ(diffuse.getTexture(), nullptr);
    EXPECT_EQ(diffuse.name().length(), 0);
}

TEST_F(ShaderParameterCollection, SetTextureNullClearsAndCallsTheListener)
{
    // Setting nil over an empty texture still counts as a change, so the listener hears the first
    // call. After the listener is set to nil the second call leaves heard at 1. No swap service is
    // needed when nothing is being loaded.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        heard = 0
        c = native.CShaderParameterCollection("Diffuse")
        c:setChangeListener(function() heard = heard + 1 end)
        c:setTexture(nil, nil)
        assert(heard == 1 and c:getTexture() == nil)
        assert(c.boundShaderInstanceCount == 0)
        assert(c.changeListener ~= nil)
        c.changeListener = nil
        c:setTexture(nil, nil)
        assert(heard == 1 and c.changeListener == nil)
    )lua"), "");
}

// ---- helpers ---------------------------------------------------------------------

struct StatusCase {
    const char* name;
    // The index at which the search begins. Tint sits at 0, so a start of 1 misses it.
    int32_t start;
    PResult status;
};
TEST_F(ShaderParameterCollection, SetVec4ParameterStatuses)
{
    const float v[4] = {1, 2, 3, 4};
    // A name that is not found gives kPOutOfRange, while a parameter that is found but has the
    // wrong kind gives kPInvalid.
    const StatusCase cases[] = {
        {"Tint", 0, kPOk}, {"Missing", 0, kPOutOfRange}, {"Diffuse", 0, kPInvalid},
        {"Tint", 1, kPOutOfRange}, // the search starts past it
        {nullptr, 0, kPOutOfRange},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(lit0->setVec4Parameter(c.name, v, c.start), c.status) << (c.name ? c.name : "null") << c.start;
    EXPECT_EQ(lit0->setFloatParameter("Gloss", 3.0f, 0), kPOk);
    EXPECT_EQ(scalar(lit0, kGloss), 3.0f);
    const PShaderParameterDefinition* definition = nullptr;
    // The return value is the index, and the definition comes back through the last argument. It
    // is read only after a hit.
    EXPECT_EQ(lit0->findParameter("Diffuse", 0, &definition), kDiffuse);
    EXPECT_EQ(definition->type, 5);
    EXPECT_EQ(lit0->findParameter("Tint", 3, &definition), -1) << "a start past the count";
}

TEST_F(ShaderParameterCollection, FindShaderInstanceByNameMakesOneInstance)
{
    // Starts as an error code, so the kPOk below must have been written by the call.
    PResult status = kPUnknownError;
    PShaderInstance* made = findShaderInstanceByName(db, "fresh", &status);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(status, kPOk);
    EXPECT_EQ(db->findObject("fresh"), made);
    // The call creates and does not look up: a name already in the database gives null and
    // kPDuplicate, not the existing instance.
    EXPECT_EQ(findShaderInstanceByName(db, "fresh", &status), nullptr);
    EXPECT_EQ(status, kPDuplicate);
}

// ---- TextureSwapService -----------------------------------------------------------

class TextureSwapService : public Scene {
protected:
    // The service is built on the texture manager, so the base SetUp must have made the manager
    // first.
    void SetUp() override
    {
        Scene::SetUp();
        service = std::make_unique<CTextureSwapService>(manager);
        ASSERT_EQ(tvtest::runLua(L, "calls = 0 function count() calls = calls + 1 end"), "");
    }
    // The service goes before the base closes the Lua state and deletes the manager, since it
    // works with the manager and may still hold Lua callbacks.
    void TearDown() override
    {
        service.reset();
        Scene::TearDown();
    }
    // Passes the stack index of the Lua function count and then pops it, so a callback that waits
    // for a later update cannot rely on that stack slot.
    void addCallback()
    {
        lua_getglobal(L, "count");
        service->addCompletionCallback(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    int calls()
    {
        lua_getglobal(L, "calls");
        const int n = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
    // A texture loaded and cached by the manager (its reference dropped by
    // the manager's update after the next two).
    void cache(const char* name)
    {
        addTexture(name);
        CTexture2* texture = manager->load(name);
        manager->update();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(texture->isLoaded());
    }
    // Outlives the collections that tests keep as locals, because those end with the test body and
    // the service ends in TearDown.
    std::unique_ptr<CTextureSwapService> service;
};

TEST_F(TextureSwapService, ACachedTextureSwapsOnTheSecondUpdate)
{
    cache("tex/a");
    EXPECT_EQ(CTextureSwapService::instance(), service.get());
    CShaderParameterCollection diffuse("Diffuse");
    diffuse.add(lit0);
    diffuse.loadTexture(service.get(), "tex/a");
    diffuse.loadTexture(service.get(), "tex/a");
    EXPECT_EQ(service->entryCount(), 1) << "the same name asks once";
    EXPECT_EQ(service->firstCollection(), &diffuse);
    service->update();
    EXPECT_EQ(diffuse.getTexture(), nullptr) << "the first update starts the load";
    // Added while the request is still pending, so it has to wait. The second update swaps the
    // texture first and calls count in the same pass.
    addCallback();
    EXPECT_EQ(calls(), 0);
    service->update();
    ASSERT_NE(diffuse.getTexture(), nullptr);
    EXPECT_STREQ(diffuse.getTexture()->getName(), "tex/a");
    EXPECT_EQ(textureIn(lit0, kDiffuse), diffuse.getTexture());
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(service->entryCount(), 0);
    EXPECT_EQ(diffuse.swapService(), nullptr);
}

TEST_F(TextureSwapService, ACallbackWithNothingPendingRunsAtOnce)
{
    // With no entry to wait for, the callback runs inside the call and is not stored.
    addCallback();
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(service->callbackCount(), 0);
}

TEST_F(TextureSwapService, ASecondNameReplacesTheFirstBeforeItLoads)
{
    // Five polls keep this load unfinished for the few updates the test makes.
    addTexture("tex/slow", 5);
    cache("tex/b");
    CShaderParameterCollection diffuse("Diffuse");
    diffuse.loadTexture(service.get(), "tex/slow");
    service->update();
    CTexture2* slow = manager->getByCString("tex/slow", kTexTypeByName);
    // Read after the lookup, so whatever reference the lookup holds is already counted, and the
    // drop by one is the service's own.
    const int32_t held = slow->getRefCount();
    diffuse.loadTexture(service.get(), "tex/b");
    addCallback();
    // This update gives up tex/slow and starts tex/b; the next one swaps. The callback waits for
    // the replacement too, so it has not run in between.
    service->update();
    EXPECT_EQ(slow->getRefCount(), held - 1) << "the first load's reference is given back";
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(diffuse.getTexture(), nullptr);
    service->update();
    ASSERT_NE(diffuse.getTexture(), nullptr);
    EXPECT_STREQ(diffuse.getTexture()->getName(), "tex/b");
    EXPECT_EQ(calls(), 1);
    slow->unload();
}

TEST_F(TextureSwapService, SetTextureCancelsWithoutASwap)
{
    addTexture("tex/slow", 5);
    CShaderParameterCollection diffuse("Diffuse");
    diffuse.loadTexture(service.get(), "tex/slow");
    service->update();
    CTexture2* slow = manager->getByCString("tex/slow", kTexTypeByName);
    const int32_t held = slow->getRefCount();
    // A null texture given with the service cancels the pending request. The entry is gone and its
    // reference returned after the next update, and the callback still runs although nothing was
    // swapped.
    diffuse.setTexture(service.get(), nullptr);
    addCallback();
    service->update();
    EXPECT_EQ(service->entryCount(), 0);
    EXPECT_EQ(slow->getRefCount(), held - 1);
    EXPECT_EQ(diffuse.getTexture(), nullptr);
    EXPECT_EQ(calls(), 1);
    slow->unload();
}

TEST_F(TextureSwapService, AnUnknownNameFinishesAndKeepsTheOldTexture)
{
    cache("tex/a");
    CTexture2* old = manager->getByCString("tex/a", kTexTypeByName);
    CShaderParameterCollection diffuse("Diffuse");
    diffuse.setTextureFrom(old);
    diffuse.loadTexture(service.get(), "tex/missing");
    addCallback();
    // The first update starts the request and the second ends it. A failed load counts as
    // finished, so callbacks do not wait for ever.
    service->update();
    service->update();
    EXPECT_EQ(service->entryCount(), 0);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(diffuse.getTexture(), old);
    old->unload();
}

TEST_F(TextureSwapService, ACollectionThatEndsWithARequestLeavesTheService)
{
    addTexture("tex/slow", 5);
    auto diffuse = std::make_unique<CShaderParameterCollection>("Diffuse");
    diffuse->loadTexture(service.get(), "tex/slow");
    service->update();
    // The request is removed by the destructor itself, with no update needed to clear the entry.
    diffuse.reset();
    EXPECT_EQ(service->entryCount(), 0);
    EXPECT_EQ(service->firstCollection(), nullptr);
    // A link left behind would make this update use the freed collection.
    service->update();
    // The same from a script: collected with a request pending.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local c = native.CShaderParameterCollection("Diffuse")
        c:loadTexture(native.CTextureSwapService.Instance(), "tex/slow")
        c = nil
        collectgarbage() collectgarbage()
    )lua"), "");
    // Lua finalises an object in one collection and frees its memory in a later one, so the script
    // collects twice.
    EXPECT_EQ(service->entryCount(), 0);
    service->update();
}

TEST_F(TextureSwapService, ListenersMayRequestDuringTheUpdate)
{
    cache("tex/a");
    cache("tex/b");
    // The listener adds requests while the service is in the middle of its update. A swap to tex/b
    // calls it again with the same two requests, so the test passes only if repeated requests
    // settle.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        service = native.CTextureSwapService.Instance()
        c = native.CShaderParameterCollection("Diffuse")
        d = native.CShaderParameterCollection("Diffuse")
        c:setChangeListener(function()
            d:loadTexture(service, "tex/b")
            c:loadTexture(service, "tex/b")
        end)
        c:loadTexture(service, "tex/a")
    )lua"), "");
    // Two updates serve tex/a and two serve tex/b; the rest leave room for the requests to settle.
    for (int i = 0; i < 6; ++i)
        service->update();
    EXPECT_EQ(service->entryCount(), 0);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(c:getTexture().name == "tex/b", "c")
        assert(d:getTexture().name == "tex/b", "d")
    )lua"), "");
}

TEST_F(TextureSwapService, ShutdownUnlinksAndDropsCallbacks)
{
    addTexture("tex/slow", 5);
    CShaderParameterCollection diffuse("Diffuse");
    diffuse.loadTexture(service.get(), "tex/slow");
    addCallback();
    // Shutdown happens with a request and a callback both pending: the callback is dropped
    // uncalled and the collection is unlinked. The collection and the service object are destroyed
    // only afterwards.
    service->shutdown();
    EXPECT_EQ(CTextureSwapService::instance(), nullptr);
    EXPECT_EQ(diffuse.swapService(), nullptr);
    EXPECT_EQ(service->firstCollection(), nullptr);
    EXPECT_EQ(calls(), 0);
}

} // namespace
