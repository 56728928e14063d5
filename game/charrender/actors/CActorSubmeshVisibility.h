#pragma once
// Hides and shows named parts of a person's models by taking render
// instances off their render nodes and putting them back: one hair style
// per cheerleader (consecutive cheerleaders cycle through a model's
// styles), one body of the menu model, a body stripped to its uniform for
// the uniform approval screens, and single named nodes. Destroying the
// object puts back everything it took.
//
// Nodes are kept by handle, so a node (or database) that went is passed
// over; an instance is only touched while its node lives. The models are
// held by reference, the level-of-detail model by its handle.
#include "engine/asset/scene/CNode.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/movement/lod/CLodModel.h"

#include <cstdint>

class CModel;
class PNode;
class PRenderInstance;

class CActorSubmeshVisibility {
public:
    // The cheerleader models' hair styles taken into the cycle.
    static constexpr int32_t kMaxHairStyles = 10;

    CActorSubmeshVisibility() = default;
    ~CActorSubmeshVisibility();
    CActorSubmeshVisibility(const CActorSubmeshVisibility&) = delete;
    CActorSubmeshVisibility& operator=(const CActorSubmeshVisibility&) = delete;

    void init(CLodModel* lodModel);
    // Hides every node whose name holds "Hair" (any case) and shows the
    // next style of the process-wide cycle; false (nothing changed, the
    // cycle not advanced) when the model has no such node.
    bool initCheerleader(CModel* model);
    // Shows the "_body" node of that name, hides the model's other bodies
    // ("Common_body" is left alone).
    void initMenuBody(CModel* model, const char* name);
    // The name, then the name with "_bake": a level-of-detail part of that
    // name, else the first node of that name in the lod model's models.
    // False without a lod model.
    bool setNodeVisible(const char* name, bool visible);
    // Takes off every instance drawn with a body shader; the uniform's
    // instances stay. False without a lod model.
    bool setForUniformApprovals();

    CModel* menuBody() const { return m_menuBody; }
    CModel* cheerleaderBody() const { return m_cheerleaderBody; }
    int32_t hiddenCount() const { return m_hidden.getCount(); }

    // Cheerleaders dressed so far in this process (never reset: only the
    // menus dress cheerleaders, never the simulation step).
    static int32_t cheerleaderCount();

    // Disables the node and takes its instances off it, remembering them.
    void hideNode(PNode* node);
    // Enables the node and puts back the instances taken off it.
    void showNode(PNode* node);

private:
    struct Hidden {
        CNode node;
        PRenderInstance* instance; // lifetime: the node's database's; touched only while the node resolves
    };
    void take(PNode* node, PRenderInstance* instance);
    CLodModel* lodModel() const { return m_lodModel.resolve(); }
    static void hold(CModel*& slot, CModel* model);

    paGrowArray<Hidden> m_hidden;
    CLodModelRecord m_lodModel;
    CModel* m_cheerleaderBody = nullptr; // lifetime: one reference
    CModel* m_menuBody = nullptr;        // lifetime: one reference
};

PA_LUA_CLASS(CActorSubmeshVisibility, g_CActorSubmeshVisibilityClassInfo);
extern int32_t g_CActorSubmeshVisibilityRegistration;
// CActorSubmeshVisibility(): init(lodModel), initCheerleader(model) (a
// model without a "Hair" node is a Lua error), initMenuBody(model, name),
// setNodeVisible(name, visible), setForUniformApprovals(); read-only
// menuBody and cheerleaderBody.
void luaRegisterCActorSubmeshVisibility(paLuaTableScope& scope);
