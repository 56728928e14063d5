/*
 * Owns the scene objects behind one graph and replays prepared geometry through them. build makes
 * the database first, then the camera and shader inside it, the vertex batch and last the texture;
 * release undoes all of it. A non-zero m_database is the sign that there is something to undo, and
 * both release and draw test it. draw keeps no geometry: it reads the caller's list afresh on each
 * call.
 */
#include "engine/ui/graphs/detail/paGraphScene.h"

#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/ui/paUiTextures.h"

std::string graphSceneName(const char* name, const char* suffix)
{
    // A std::string may not be made from a null pointer, so a null name counts as empty. "radar"
    // with "_database" gives "radar_database"; null gives "_database".
    std::string out(name ? name : "");
    out += suffix;
    return out;
}

paGraphScene::paGraphScene() = default;
paGraphScene::~paGraphScene() { release(); }

paGraphScene::Failure paGraphScene::build(PRenderInterface* renderInterface, paTextureManager* textures,
                                          const char* name, uint32_t capacity, const char* textureName)
{
    // Our own earlier database goes first, otherwise building again under the same name would
    // collide with it and report DatabaseExists.
    release();
    PResult result = kPOk;
    const uint32_t handle = PDatabase::create(graphSceneName(name, "_database").c_str(), &result);
    PDatabase* database = result == kPOk ? PDatabase::find(handle) : nullptr;
    // A database of that name made by someone else is not ours to destroy.
    if (!database)
        return Failure::DatabaseExists;
    // Stored only once the database is known to be ours. From here on release has something to
    // undo, so a later failure can simply call it.
    m_database = handle;
    database->signalLoaded();
    PObject* root = database->createAndAdd(&PTypes::NODE, "root", &result);
    if (root && database->addRootNode(root) == kPOk)
        m_camera = createSimpleFullScreenCamera(static_cast<PNode*>(root));
    m_shader = makeDefaultShaderInstance(renderInterface, database, kPDefaultPrelitTextured,
                                         graphSceneName(name, "_shader").c_str());
    m_immediate = std::make_unique<paImmediateRenderInstance>(renderInterface,
                                                              graphSceneName(name, "_immediate").c_str(), capacity);
    // Releasing here also frees the database's name, so the caller can try the same name again.
    if (!m_immediate->isBuilt()) {
        release();
        return Failure::NoBatch;
    }
    // Loaded after the last step that can fail, so no failure path holds a texture reference.
    // Without a manager or a texture name the texture stays null.
    if (textures && textureName)
        m_texture = textures->load(textureName);
    return Failure::None;
}

void paGraphScene::release()
{
    if (!m_database)
        return;
    releaseUiTexture(m_texture);
    m_immediate.reset();
    // The camera and shader belong to the database, so they are only forgotten here; destroying
    // the database ends them.
    m_camera = nullptr;
    m_shader = nullptr;
    PDatabase::destroy(m_database);
    m_database = 0;
}

void paGraphScene::draw(PRenderInterface* renderInterface, const paGraphGeometry& geometry)
{
    if (!m_database || !m_shader || geometry.batches.empty())
        return;
    // Every vertex is drawn at z 0, so with the depth test off the batches cover one another in
    // list order: a fill added before its outline lies under it. With culling off, either winding
    // of a polygon shows.
    if (PShaderGroup* group = m_shader->getShaderGroup(); group && group->getPassCount() > 0) {
        PShaderGroupPass& pass = group->getPass(0);
        pass.setDepthTest(0, kPCompareLess);
        pass.setCullFace(0);
    }
    m_shader->setParameterByName("texture2d", m_texture, nullptr, 0, 0);
    paShaderDrawScope scope(renderInterface, m_camera, m_shader, -1);
    for (const paGraphGeometry::Batch& batch : geometry.batches) {
        // A refused batch is skipped without end, and the loop goes on, as a smaller one after it
        // may still fit.
        if (batch.count == 0 || !m_immediate->begin(&scope, batch.kind, batch.count))
            continue;
        // Batches index into one shared vertex list. With batches of 4 and 6 vertices, first is 0
        // and 4, so the second reads vertices 4 to 9.
        for (uint32_t i = batch.first; i < batch.first + batch.count; ++i) {
            const paGraphVertex& v = geometry.vertices[i];
            m_immediate->setTexCoord(v.u, v.v);
            m_immediate->setColour(v.colour);
            m_immediate->addVertex(v.x, v.y, 0.0f);
        }
        m_immediate->end();
    }
}
