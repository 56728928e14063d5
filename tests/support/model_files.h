#pragma once
// Model files for tests that place models in a game scene: a scene library,
// an asset manager without a render interface, a scratch folder that is the
// working folder while the test runs, and scene files written there under
// both names an asynchronous database load reads ("x.xml" and "x.gz.pc").
#include "engine/asset/paAssetManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "tests/support/cwd.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace tvtest {

// The text of a scene file: the header, the objects given, the end.
inline std::string sceneFile(const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n"
           "<PSSGDATABASE creator=\"test\" creationMachine=\"MACHINE\" creationDate=\"09:30:00 on 15/12/2026\" "
           "scale=\"1 1 1\" up=\"0 1 0\" >\n" +
           objects + "</PSSGDATABASE>\n</PSSGFILE>\n";
}

// A node's transform (the identity) and bounding box: every node has both.
inline std::string nodePlacement()
{
    return "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 \n</TRANSFORM>\n<BOUNDINGBOX >\n-1 -1 -1 1 1 1 \n</BOUNDINGBOX>\n";
}

// A drawn node of the id and kind under the enclosing node, drawing with
// the shader instance of that id (no geometry).
inline std::string drawnNode(const std::string& id, const std::string& shader,
                             const std::string& kind = "VISIBLERENDERNODE")
{
    return "<" + kind + " stopTraversal=\"0\" id=\"" + id + "\" >\n" + nodePlacement() +
           "<RENDERSTREAMINSTANCE sourceCount=\"0\" streamCount=\"0\" shader=\"#" + shader + "\" id=\"" + id +
           "Draw\" >\n</RENDERSTREAMINSTANCE>\n</" + kind + ">\n";
}

class ModelFiles {
public:
    ModelFiles()
    {
        if (!PSceneLibrary::isInitialised())
            m_started = PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk;
        manager = new paAssetManager("Game", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        scene = createScene(manager, "world");
    }
    ~ModelFiles()
    {
        manager->unloadAll(true);
        delete manager;
        if (m_started)
            PSceneLibrary::shutdown();
    }
    ModelFiles(const ModelFiles&) = delete;
    ModelFiles& operator=(const ModelFiles&) = delete;

    void write(const std::string& name, const std::string& text)
    {
        writeText(folder / name, text);
        writeText(folder / (name.substr(0, name.rfind('.')) + ".gz.pc"), text);
    }
    // The file placed in the scene and loaded (ready or failed).
    CModel* place(const char* name)
    {
        CModel* model = instanceModel(manager, name, scene, false, nullptr);
        manager->waitForAsset(model, nullptr, nullptr);
        return model;
    }

    TempDir folder{"tv_models"};
    ScopedCurrentDirectory inFolder{folder.path()};
    paAssetManager* manager = nullptr;
    paSceneAsset* scene = nullptr;

private:
    bool m_started = false;
};

} // namespace tvtest
