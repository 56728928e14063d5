#pragma once
// A database asset: one scene-library database read from one scene file, at
// once or in steps (preload, parse, bind for a render interface), with an
// optional texture pack. Several assets may hold one database (two keys on
// one file, empty databases of one name); it counts its holders, and the
// last holder's unload destroys it. The head-morph source extends it with
// a step after its load (CMorphSource).
#include "engine/asset/CAssetBase.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/scene/objects/PDatabase.h"

#include <cstdint>

class CTexturePack;
class PElementType;
class PRenderInterface;

class CDatabase : public CAssetBase {
public:
    static constexpr paAssetKind kAssetKind{"a database"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    static constexpr uint32_t kLoadAsync = 1;
    static constexpr uint32_t kLoadTexturePack = 2;
    static constexpr uint32_t kLoadBind = 4;
    static constexpr int32_t kBindStages = 3;

    explicit CDatabase(uint32_t loadFlags = kLoadBind);

    int32_t startLoad() override;
    int32_t finalize() override;
    // Stages 0-2 (shader groups, render instances, bound objects) within
    // the budget; the cursors keep stages 1 and 2 between calls.
    int32_t bind(const paBindBudget& budget, PRenderInterface* renderInterface) override;
    int32_t unload() override;

    // The scene file to read when it differs from the asset's path.
    void setSourceFile(const char* fileName);
    // Takes the database as a holder (an empty database made elsewhere).
    void adoptDatabase(uint32_t handle);

    uint32_t getHandle() const { return m_database; }
    PDatabase* getDatabase() const { return PDatabase::find(m_database); }
    uint32_t getLoadFlags() const { return m_loadFlags; }
    int32_t getBindStage() const { return m_bindStage; }
    CTexturePack* getTexturePack() const { return m_texturePack; }

    // The clock the bind budget is measured with (seconds); null puts the
    // system's back. Tests make time pass between bind steps.
    static void setBindClock(double (*now)());

protected:
    ~CDatabase() override;

private:
    const char* sourceName() const;
    const char* alias() const;
    void holdDatabase(uint32_t handle);
    // A stage's position among the database's objects of one type.
    struct Cursor {
        PDatabase::ObjectIterator objects;
        PObject* next = nullptr;
        bool open = false;
    };
    int32_t bindShaderGroups(PRenderInterface* renderInterface);
    // Handles the cursor's object (opening the cursor first) and advances;
    // 1 once the objects are done.
    int32_t bindNext(Cursor& cursor, const PElementType* type, PRenderInterface* renderInterface,
                     void (*handle)(PRenderInterface*, PObject*));

    paString m_sourceFile;
    uint32_t m_database = 0;
    uint32_t m_loadFlags;
    CTexturePack* m_texturePack = nullptr;
    bool m_preloaded = false;
    int32_t m_bindStage = 0;
    Cursor m_instanceCursor;
    Cursor m_boundCursor;
};
PA_LUA_CLASS(CDatabase, g_CDatabaseClassInfo);

extern int32_t g_CDatabaseRegistration;
void luaRegisterCDatabase(paLuaTableScope& scope);
