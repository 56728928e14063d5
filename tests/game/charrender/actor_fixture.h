#pragma once
// Actors over the character visual fixture: a game scene whose database
// takes the actors' rigs (so models hang under their joints), models of
// drawn nodes placed in it, the manager, catalogue, jobs, notifier and
// texture manager as script globals, and the id classes scripts need.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/paModelAssets.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "tests/game/charrender/character_visual_fixture.h"
#include "tests/support/actor_models.h"
#include "tests/support/model_files.h"

#include <fstream>
#include <string>

namespace tvtest {

class ActorFixture : public VisualFixture {
protected:
    void SetUp() override
    {
        VisualFixture::SetUp();
        scene = createScene(assets, "world");
        ASSERT_NE(scene, nullptr);
        assets->waitForAsset(scene, nullptr, nullptr);
        setGlobal("manager", &g_CCharacterManagerClassInfo, manager.get());
        setGlobal("catalogue", &g_CCricketCharacterAssetMapClassInfo, &catalogue);
        setGlobal("jobs", &g_CJobManagerClassInfo, jobs.get());
        setGlobal("notifier", &g_CAssetNotifierClassInfo, &notifier);
        setGlobal("textures", &g_CTextureManagerClassInfo, textures);
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
        }
        ASSERT_EQ(run("CIdManager, CIdList = native.CIdManager, native.CIdList"), "");
        addStubVisualGlobal(L);
        publishUpdateTextures();
    }
    void setGlobal(const char* name, const paLuaClassInfo* info, void* object)
    {
        luaPushObjectPointer(L, info, object);
        lua_setglobal(L, name);
    }
    // A model of drawn nodes placed in the scene, as the global `name`.
    CModel* placeModel(const std::string& name)
    {
        // One drawn node whose instance draws with a shader of the file.
        const std::string text =
            sceneFile("<SHADERGROUP instancesRequireSorting=\"0\" parameterCount=\"0\" parameterSavedCount=\"0\" "
                      "parameterStreamCount=\"0\" defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"" +
                      name + "Group\" >\n</SHADERGROUP>\n<SHADERINSTANCE shaderGroup=\"#" + name +
                      "Group\" parameterCount=\"0\" parameterSavedCount=\"0\" renderSortPriority=\"0\" id=\"" + name +
                      "Shader\" >\n</SHADERINSTANCE>\n<ROOTNODE id=\"" + name + "Root\" >\n" + nodePlacement() +
                      drawnNode(name + "Part", name + "Shader", "RENDERNODE") + "</ROOTNODE>\n");
        for (const std::string& file : {name + ".xml", name + ".gz.pc"})
            std::ofstream(file, std::ios::binary) << text;
        CModel* model = instanceModel(assets, (name + ".xml").c_str(), scene, false, nullptr);
        assets->waitForAsset(model, nullptr, nullptr);
        EXPECT_TRUE(model->isLoaded()) << name;
        setGlobal(name.c_str(), &g_CModelClassInfo, model);
        return model;
    }
    // The actor's skeleton from the rig, in the scene's database (so that
    // models hang under its root joint).
    void loadRig(const CActorModel& actor)
    {
        PDatabase* database = scene->getDatabaseAsset()->getDatabase();
        ASSERT_TRUE(actor.body()->ownSkeleton()->load(assets, database, "player"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(actor.skeleton()->isLoaded());
    }
    CActorModel global(const char* name)
    {
        lua_getglobal(L, name);
        const CActorModel actor = luaCheckArgument<CActorModel>(L, lua_gettop(L));
        lua_pop(L, 1);
        return actor;
    }
    std::string run(const std::string& code) { return runLua(L, code); }

    paSceneAsset* scene = nullptr;
};

} // namespace tvtest
