#pragma once
// A render stage that sorts a scene's models into named groups and keeps
// shader parameters per group: every model is in "common" and in one
// further group, and a parameter set on a group is written into every
// shader instance of the group's models that has a parameter of that name.
// It also applies the graphics settings (texture filtering) to the shader
// instances of every model that joins. Scripts call a group a "collection".
//
// The notifier callbacks it leaves on models and the scene asset carry a
// ticket that releaseResources and destruction cut, so a callback that runs
// after the stage went does nothing.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/stages/CRenderingStep.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGraphicsSettings;
class CIAsset;
class CModel;
class CShaderParameterCollection;
class CTexture2;
class paAssetNotifier;
class paSceneAsset;
class PShaderInstance;
class CMaterialGroups;
PA_LUA_CLASS(CMaterialGroups, g_CMaterialGroupsClassInfo);

class CMaterialGroups final : public CRenderingStep {
public:
    // Makes "common"; no current group.
    CMaterialGroups(paAssetNotifier* notifier, CGraphicsSettings* graphicsSettings);
    ~CMaterialGroups() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CMaterialGroupsClassInfo)

    bool createCollection(const char* name);
    // Makes the group current; with a scene, its instances join it once the
    // scene has loaded.
    void setDefaultCollection(const char* name);
    void setCollection(CModel* model, const char* name);
    void applyAll();
    void setParameterf(const char* group, const char* parameter, float value);
    void setParameterv4(const char* group, const char* parameter, const vec4& value);
    void setTexture(const char* group, const char* parameter, CTexture2* texture);
    // 0 / (0, 0, 0, 0) for a missing group or collection.
    float getParameterf(const char* group, const char* parameter) const;
    vec4 getParameterv4(const char* group, const char* parameter) const;
    // Calls visit(group, parameter, value) for every float, then every
    // vec4 collection of each group (collected first: visit may add).
    struct Parameter {
        std::string group;
        std::string name;
        bool isVec4;
        vec4 value;
    };
    std::vector<Parameter> listParameters() const;
    void addInstanceToGroupsOf(CModel* model, PShaderInstance* instance);
    void addInstanceToGroup(PShaderInstance* instance, const char* group);

    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    void releaseResources() override;
    void registerWithScene(CIScenegraphNotifier* scene) override;

    // For tests and tools.
    bool groupHolds(const char* group, const CModel* model) const;
    int32_t groupInstanceCount(const char* group) const;
    const char* currentGroupName() const;
    int32_t groupCount() const { return int32_t(m_groups.size()); }
    int32_t liveTicketCount() const { return int32_t(m_tickets.size()); }

    struct Ticket;

private:
    struct Group;
    using Collections = std::map<std::string, std::unique_ptr<CShaderParameterCollection>>;

    Group* findGroup(const char* name) const;
    Group* makeGroup(const char* name);
    void moveModelToGroup(CModel* model, Group* target);
    void addModelToGroup(Group* group, CModel* model);
    void appendInstance(Group* group, PShaderInstance* instance);
    void bindInstance(Group* group, PShaderInstance* instance);
    CShaderParameterCollection* collectionFor(Group* group, Collections Group::*map, const char* parameter);
    void applySettings(PShaderInstance* instance);
    // A notifier callback on the asset, run once it has loaded.
    void whenLoaded(CIAsset* asset, int32_t kind, const char* group);
    void cutTickets();
    void runTicket(Ticket* ticket, CIAsset* asset);
    static void onTicketLoaded(CIAsset* asset, void* ticket);
    static void onTicketCancelled(CIAsset* asset, void* ticket);

    std::map<std::string, std::unique_ptr<Group>> m_groups;
    Group* m_current = nullptr;                    // lifetime: one of m_groups, cleared with them
    paLuaWatched<paSceneAsset> m_sceneRoot;
    paAssetNotifier* m_notifier;                   // lifetime: the application's, outliving stages
    CGraphicsSettings* m_graphicsSettings;         // lifetime: the application's, outliving stages
    std::vector<Ticket*> m_tickets;                // lifetime: a ticket leaves when its callback runs
};

extern int32_t g_CMaterialGroupsRegistration;
void luaRegisterCMaterialGroups(paLuaTableScope& scope);
