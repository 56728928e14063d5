#pragma once
// The six typed blob managers of the application. Each shares one object per
// blob name; until the subsystems that interpret these blobs provide their
// own objects, every manager makes plain blob holders.
#include "engine/asset/paBlobLoader.h"
#include "engine/luabind/paLuaClassInfo.h"

class paTypedBlobLoader : public paBlobLoader {
public:
    paTypedBlobLoader(const char* managerName, const char* typeName, CBlobManager* source,
                      paAssetNotifier* notifier)
        : paBlobLoader(managerName, source, notifier), m_typeName(typeName)
    {
    }
    const char* getName() override { return m_typeName; }
    CIBlob* createObject(const paString& name) override;

private:
    const char* m_typeName;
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
// CCommentaryManager with unload; CHeadMorphManager without members until
// the head-morph classes arrive.
void luaRegisterTypedBlobManagers(paLuaTableScope& scope);
