#pragma once
// The six typed blob managers of the application. Each shares one object per
// blob name; a manager makes its subsystem's objects once that subsystem has
// given its factory (the application gives the collision sets'), and plain
// blob holders until then.
#include "engine/asset/blob/paBlobLoader.h"
#include "engine/luabind/paLuaClassInfo.h"

// Makes the object of a blob; set by the subsystem that owns the format.
using paBlobObjectFactory = CIBlob* (*)(const paString& name);

class paTypedBlobLoader : public paBlobLoader {
public:
    paTypedBlobLoader(const char* managerName, const char* typeName, CBlobManager* source,
                      paAssetNotifier* notifier)
        : paBlobLoader(managerName, source, notifier), m_typeName(typeName)
    {
    }
    const char* getName() override { return m_typeName; }
    // The factory's object, or a plain blob holder while none is set.
    CIBlob* createObject(const paString& name) override;
    // The owner of the format gives its factory here, so that this library
    // needs none of the libraries above it.
    void setObjectFactory(paBlobObjectFactory factory) { m_factory = factory; }

private:
    const char* m_typeName;
    paBlobObjectFactory m_factory = nullptr;
};

#define PA_TYPED_BLOB_MANAGER(Class, managerName, typeName)                                     \
    class Class : public paTypedBlobLoader {                                                    \
    public:                                                                                     \
        Class(CBlobManager* source, paAssetNotifier* notifier)                                  \
            : paTypedBlobLoader(managerName, typeName, source, notifier)                        \
        {                                                                                       \
        }                                                                                       \
    }

PA_TYPED_BLOB_MANAGER(CCommentaryManager, "CommentaryManager", "paCommentaryManager");
PA_TYPED_BLOB_MANAGER(CAnimationManager, "AnimationManager", "paAnimationManager");
PA_TYPED_BLOB_MANAGER(CMotionSetManager, "MotionSetManager", "paMotionSetManager");
PA_TYPED_BLOB_MANAGER(CAnimUnitManager, "AnimUnitManager", "paAnimUnitManager");
PA_TYPED_BLOB_MANAGER(CHeadMorphManager, "HeadMorphManager", "paHeadMorphManager");
PA_TYPED_BLOB_MANAGER(CCollisionBlobLoader, "CollisionBlobLoader", "paCollisionBlobLoader");
#undef PA_TYPED_BLOB_MANAGER

PA_LUA_CLASS(CCommentaryManager, g_CCommentaryManagerClassInfo);
PA_LUA_CLASS(CAnimationManager, g_CAnimationManagerClassInfo);
PA_LUA_CLASS(CMotionSetManager, g_CMotionSetManagerClassInfo);
PA_LUA_CLASS(CAnimUnitManager, g_CAnimUnitManagerClassInfo);
PA_LUA_CLASS(CCollisionBlobLoader, g_CCollisionBlobLoaderClassInfo);
PA_LUA_CLASS(CHeadMorphManager, g_CHeadMorphManagerClassInfo);

extern int32_t g_TypedBlobManagersRegistration;
// CAnimationManager, CMotionSetManager, CAnimUnitManager and
// CCollisionBlobLoader with load, unload, addCallback and getSize;
// CCommentaryManager with load and unload (its objects are the commentary
// banks of engine/sound/commentary); CHeadMorphManager with load and unload
// (its objects are the morph packs of game/charrender/morph).
void luaRegisterTypedBlobManagers(paLuaTableScope& scope);
