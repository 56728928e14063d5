#pragma once
// Two small model files for the body-detail tests, placed in a game scene,
// and a Lua state with every registered class:
//   body.xml: joints hips > spine > neck; skin "torso" (hips, spine) and
//             skin "collar" (spine, neck, spine: a name twice);
//   arm.xml:  joints spine > arm; skin "sleeve" (spine, arm);
//   long.xml: 130 joints j0 > j1 > ... in one skin "long".
// The globals body, arm and long hold the placed models, jobs the job manager.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/model/CModel.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/model_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bodytest {

inline std::string placement()
{
    return "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 \n</TRANSFORM>\n<BOUNDINGBOX >\n-1 -1 -1 1 1 1 \n</BOUNDINGBOX>\n";
}

inline std::string skeleton(const std::string& id, int32_t matrices)
{
    std::string text = "<SKELETON matrixCount=\"" + std::to_string(matrices) + "\" id=\"" + id + "\" >\n";
    for (int32_t i = 0; i < matrices; ++i)
        text += "<INVERSEBINDMATRIX >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 \n</INVERSEBINDMATRIX>\n";
    return text + "</SKELETON>\n";
}

// Joints nested in the order given (each the child of the one before).
inline std::string jointChain(const std::vector<std::string>& names, size_t from = 0)
{
    if (from == names.size())
        return "";
    return "<JOINTNODE stopTraversal=\"0\" id=\"" + names[from] + "\" nickname=\"" + names[from] + "\" >\n" +
           placement() + jointChain(names, from + 1) + "</JOINTNODE>\n";
}

inline std::string skin(const std::string& id, const std::string& skeletonId, const std::vector<std::string>& joints)
{
    std::string text = "<SKINNODE stopTraversal=\"0\" id=\"" + id + "\" nickname=\"" + id + "\" jointCount=\"" +
                       std::to_string(joints.size()) + "\" skeleton=\"#" + skeletonId + "\" >\n" + placement();
    for (const std::string& joint : joints)
        text += "<SKINJOINT joint=\"#" + joint + "\" >\n</SKINJOINT>\n";
    return text + "</SKINNODE>\n";
}

inline std::string model(const std::string& root, const std::string& skeletons, const std::string& nodes)
{
    return tvtest::sceneFile(skeletons + "<ROOTNODE stopTraversal=\"0\" id=\"" + root + "\" >\n" + placement() + nodes +
                             "</ROOTNODE>\n");
}

class BodyScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        files = new tvtest::ModelFiles();
        // A skin node's skeleton holds one matrix per joint.
        files->write("body.xml", model("body", skeleton("torsoSkeleton", 2) + skeleton("collarSkeleton", 3),
                                       jointChain({"hips", "spine", "neck"}) +
                                           skin("torso", "torsoSkeleton", {"hips", "spine"}) +
                                           skin("collar", "collarSkeleton", {"spine", "neck", "spine"})));
        files->write("arm.xml", model("armroot", skeleton("armSkeleton", 2),
                                      jointChain({"spine", "arm"}) + skin("sleeve", "armSkeleton", {"spine", "arm"})));
        std::vector<std::string> many;
        for (int i = 0; i < 130; ++i)
            many.push_back("j" + std::to_string(i));
        files->write("long.xml", model("longroot", skeleton("longSkeleton", 130),
                                       jointChain(many) + skin("long", "longSkeleton", many)));
        const CJobQueueConfig configs[2] = {{1, 0}, {workers(), 1}};
        jobs = new CJobManager(configs, 1024, 256);
        L = tvtest::openLuaState(luaRegisterCJobManager, luaRegisterQuat, luaRegisterVec2, luaRegisterVec3,
                                 luaRegisterVec4, luaRegisterCIdManager,
                                 luaRegisterCIdListBase, luaRunAllClassRegistrations);
        for (const char* name : {"body", "arm", "long"}) {
            CModel* placed = files->place((std::string(name) + ".xml").c_str());
            ASSERT_TRUE(placed->isReadyForUse()) << name;
            models.push_back(placed);
            luaPushObjectPointer(L, &g_CModelClassInfo, placed);
            lua_setglobal(L, name);
        }
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs);
        lua_setglobal(L, "jobs");
        ASSERT_EQ(tvtest::runLua(L, "setmetatable(_G, {__index = native})"), "");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        delete jobs;
        delete files;
    }
    virtual int32_t workers() const { return 2; }

    // The skin node of that nickname in a placed model.
    PSkinNode* skinOf(int32_t model, const char* name) const
    {
        CModel* m = models[size_t(model)];
        for (int32_t i = 0; i < m->getObjectCount(); ++i)
            if (PSkinNode* s = asSkinNode(m->getObject(i)))
                if (s->getNickname() && std::string(s->getNickname()) == name)
                    return s;
        return nullptr;
    }
    std::vector<float> scalesOf(int32_t model, const char* name) const
    {
        PSkinNode* s = skinOf(model, name);
        if (!s)
            return {};
        return std::vector<float>(s->getScaleVector(0), s->getScaleVector(0) + s->getJointCount() * 4);
    }

    tvtest::ModelFiles* files = nullptr;
    CJobManager* jobs = nullptr;
    lua_State* L = nullptr;
    std::vector<CModel*> models;
};

// The same with the scene the models stand in as a CGameScene, the global
// scene (the eye and hair jobs read its transform cache).
class BodyGameScene : public BodyScene {
protected:
    void SetUp() override
    {
        BodyScene::SetUp();
        scene = new CGameScene(files->scene, &notifier, jobs);
        luaPushObjectPointer(L, &g_CGameSceneClassInfo, scene);
        lua_setglobal(L, "scene");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        scene->unloadScene();
        BodyScene::TearDown();
    }

    paAssetNotifier notifier{"body"};
    CGameScene* scene = nullptr;
};

} // namespace bodytest
