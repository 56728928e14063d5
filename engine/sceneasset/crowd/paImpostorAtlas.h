#pragma once
// The crowd's impostor images: every frame a few crowd-member models (the
// impostor source models of a group, in a scene of their own) are drawn side
// by side into an atlas, one cell each, turned the way the camera sees the
// nearest visible seat of the sections bound to the group; a box filter
// softens the atlas and a chain of reduction passes brings each cell's
// drawn pixels down to one bounding box. The seat shader of each bound
// section receives the atlas, the last reduction level and the cell sizes.
//
// paImpostorAtlas is the renderer (its database, camera, full-screen
// geometry and the four utility shaders); paCrowdImpostors holds the
// targets, groups, slots and section bindings the crowd's Lua methods make.
// Main (render) thread only.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDatabase;
class CGameScene;
class CIAsset;
class CJobManager;
class CModel;
class CTexture2;
class PCameraNode;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PRenderStreamInstance;
class PShaderInstance;
class PVisibleRenderNode;
class paAssetManager;
class paAssetNotifier;
class paCrowdVisibility;
class paSceneAsset;
class paTextureManager;
struct CCamera;
struct CCrowdSection;

class paImpostorAtlas {
public:
    // ORDER: the four utility shaders, by pass kind of the reduction chain
    // after the box filter (kind 3 the 8x8 mask pass, 2 the 4x4 and 1 and 0
    // the 2x4 reduction).
    enum Shader : int32_t { kBoxFilter = 0, kAabbFromMask8x8, kAabbReduce4x4, kAabbReduce2x4, kShaderCount };
    static const char* const kShaderNames[kShaderCount];

    paImpostorAtlas() = default;
    // Destroys its database.
    ~paImpostorAtlas();
    paImpostorAtlas(const paImpostorAtlas&) = delete;
    paImpostorAtlas& operator=(const paImpostorAtlas&) = delete;

    // The database "paImpostorAtlas" with its root, camera, full-screen
    // geometry and one shader instance of each utility group of the shader
    // database. False (the renderer stays unready) when a group is missing.
    bool initialise(CDatabase* shaders, PRenderInterface* renderInterface);
    bool isReady() const { return m_ready; }
    PShaderInstance* shader(int32_t index) const { return m_shaders[index]; }
    PCameraNode* camera() const { return m_camera; }
    float filterNear() const { return m_filterRange[0]; }
    float filterFar() const { return m_filterRange[1]; }

    // One full-screen pass from source into destination with the shader:
    // its first parameter the source, "sourceUVParameters" uv and
    // "texelOffset" (0.5 / source width, 0.5 / source height, 0, 0); the
    // destination bound alone, its whole size the viewport, depth off, and
    // the screen's size back afterwards.
    void runPass(PRenderInterface* renderInterface, int32_t shader, CTexture2* source, CTexture2* destination,
                 const float uv[4]);

private:
    uint32_t m_database = 0;
    PCameraNode* m_camera = nullptr;                 // lifetime: in m_database
    PRenderStreamInstance* m_fullScreen = nullptr;   // lifetime: in m_database
    PShaderInstance* m_shaders[kShaderCount] = {};   // lifetime: in m_database
    int32_t m_parameters[kShaderCount][3] = {};
    float m_filterRange[2] = {50.0f, 100.0f};
    bool m_ready = false;
};

struct CImpostorAtlasTarget {
    struct Level {
        int32_t kind;
        CTexture2* texture; // one reference
    };
    bool faceView = false;
    CTexture2* temp = nullptr;  // one reference each
    CTexture2* depth = nullptr;
    CTexture2* atlas = nullptr;
    int32_t cellWidth = 0;
    std::vector<Level> levels;
    float figureHeight = 0.0f;
};

// A source model of a group: the model (one reference) and, once it has
// loaded, its last visible render node and that node's render object.
struct CImpostorModelRecord {
    std::unique_ptr<paLuaWatched<CModel>> model;
    PVisibleRenderNode* node = nullptr;
    PRenderInstance* renderObject = nullptr;
};

struct CImpostorGroup {
    std::string name;
    paLuaWatched<paSceneAsset> scene; // one reference, given back by dispose
    // The scene's skin-node jobs pose the members' skins; the scene owns it.
    paLuaWatched<CGameScene> gameScene;
    PCameraNode* camera = nullptr; // in the scene's database
    std::vector<CImpostorModelRecord> impostors;
    std::vector<CImpostorModelRecord> seats;
};

struct CImpostorSlot {
    int32_t group;
    int32_t target = -1; // none until the group has an atlas
    float cellWidth = 0.0f, cellHeight = 0.0f;
};

struct CSectionBinding {
    int32_t section;
    int32_t slot;
};

class paCrowdImpostors {
public:
    paCrowdImpostors();
    ~paCrowdImpostors();
    paCrowdImpostors(const paCrowdImpostors&) = delete;
    paCrowdImpostors& operator=(const paCrowdImpostors&) = delete;

    bool initAtlasRenderer(CDatabase* shaders, PRenderInterface* renderInterface);
    paImpostorAtlas* renderer() const { return m_renderer.get(); }

    // The atlas "<name>StaticAtlas<counter>" with its temp and depth
    // targets (shared by every target of the size); its index.
    int32_t createAtlasTarget(const char* name, paTextureManager* textures, int32_t width, int32_t height,
                              float figureHeight, bool faceView);
    // Groups "<seating>-<i>", each in a scene of its own made by the manager,
    // whose skins are posed by jobs on the job manager.
    void createImpostorGroups(int32_t count, paAssetManager* manager, const char* seatingName,
                              paAssetNotifier* notifier, CJobManager* jobs);
    bool hasGroups() const { return !m_groups.empty(); }
    // A source model instanced into the group's scene; once it has loaded,
    // onModelLoaded fills its record.
    CModel* loadModel(int32_t group, const char* name, bool seat, paAssetNotifier* notifier, void* crowdId,
                      void (*loaded)(CIAsset* asset, void* crowdId));
    void onModelLoaded(CModel* model);
    // The group's atlas and its reduction chain for the group's model count
    // (at least 1).
    void setGroupAtlas(paTextureManager* textures, int32_t group, int32_t target);
    // Section s (0 for s <= 0) bound to the group's slot; its shader
    // instance gets "spriteReduction" (a.x, a.y, b.x, b.y).
    void bindSection(int32_t section, CCrowdSection& entry, int32_t group, const vec2& a, const vec2& b);

    struct Frame {
        PRenderInterface* renderInterface;
        const CCamera* camera; // null: the static update
        paCrowdVisibility* visibility;
        std::vector<CCrowdSection*> sections;
        bool canRender;
        bool boxFilter;
        bool debugColours;
    };
    // The atlas update of the frame, then (with a camera) the section parameters.
    void update(const Frame& frame);
    void debugRender(PRenderInterface* renderInterface);
    // Gives back every texture, model and scene.
    void dispose();

    int32_t targetCount() const { return int32_t(m_targets.size()); }
    const CImpostorAtlasTarget& target(int32_t index) const { return *m_targets[size_t(index)]; }
    int32_t groupCount() const { return int32_t(m_groups.size()); }
    const CImpostorGroup& group(int32_t index) const { return *m_groups[size_t(index)]; }
    const CImpostorSlot& slot(int32_t index) const { return m_slots[size_t(index)]; }
    int32_t bindingCount() const { return int32_t(m_bindings.size()); }
    const CSectionBinding& binding(int32_t index) const { return m_bindings[size_t(index)]; }

private:
    // The group drawn into t with its models turned by `orientation`; the
    // half cell h, or 0 when nothing was drawn.
    float renderGroup(PRenderInterface* ri, CImpostorGroup& group, CImpostorAtlasTarget& target, CTexture2* into,
                      const float orientation[16], bool clearColour);
    void afterRender(PRenderInterface* ri, int32_t slot, CImpostorAtlasTarget& target, float cell,
                     const Frame& frame);
    void applySectionParameters(const Frame& frame);

    std::unique_ptr<paImpostorAtlas> m_renderer;
    std::vector<std::unique_ptr<CImpostorAtlasTarget>> m_targets;
    std::vector<std::unique_ptr<CImpostorGroup>> m_groups;
    std::vector<CImpostorSlot> m_slots;
    std::vector<CSectionBinding> m_bindings;
};
