#pragma once
// Every character model of the game, made up front and grouped by memory
// format (a name and the per-component budgets). Visuals take a model
// (acquire), fill and draw it, and give it back (release); a model given
// back returns to its format's free models at the second update after,
// emptied, so that a frame still drawing it is never handed a model being
// refilled. Formats are kept in the order they were made. Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/charrender/model/CCharacterModel.h"

#include <cstdint>

class CCharacterModelPool {
public:
    static constexpr const char* kGeneralPurpose = "generalpurpose";
    static constexpr int32_t kMaxInstances = 256;

    struct Format {
        paString name;
        paGrowArray<CCharacterModel*> all;
        paGrowArray<CCharacterModel*> free;
        bool generalPurpose = false;
    };

    CCharacterModelPool() = default;
    ~CCharacterModelPool() { dispose(); }
    CCharacterModelPool(const CCharacterModelPool&) = delete;
    CCharacterModelPool& operator=(const CCharacterModelPool&) = delete;

    // Makes the format (or empties it when it exists: its old models are
    // kept aside until dispose) with instanceCount models of these budgets
    // in both its lists; false, logged, when a model cannot be made (the
    // ones made stay).
    bool createFormat(const char* name, int32_t instanceCount, const paComponentBudget* budgets, int32_t count,
                      bool generalPurpose);

    // "generalpurpose": the first general-purpose format with a free
    // model; else the only format whatever the name; else the format of
    // that name. Null when it has no free model or does not exist.
    CCharacterModel* acquire(const char* formatName);
    void release(CCharacterModel* model);
    void update();
    // The name of the format holding the model; "" for none.
    const char* formatOf(const CCharacterModel* model) const;
    int32_t formatCount() const { return m_formats.getCount(); }
    const Format* format(int32_t index) const { return m_formats[index]; }
    const Format* findFormat(const char* name) const;
    // Clears every listener, then gives back at once every lent model.
    void releaseAll();
    // Disposes and destroys every model; the pool is then empty.
    void dispose();

private:
    Format* lookupFormat(const char* name);
    Format* owner(const CCharacterModel* model) const;
    // Empties the model and puts it back on its format's free list.
    void giveBack(CCharacterModel* model);

    paGrowArray<Format*> m_formats; // lifetime: own, deleted at dispose
    paGrowArray<CCharacterModel*> m_current; // lifetime: models of m_formats, given back last update
    paGrowArray<CCharacterModel*> m_next;    // lifetime: models of m_formats, given back since
    paGrowArray<CCharacterModel*> m_retired; // lifetime: own models of formats made again, deleted at dispose
};
PA_LUA_CLASS(CCharacterModelPool, g_CCharacterModelPoolClassInfo);

extern int32_t g_CCharacterModelPoolRegistration;
void luaRegisterCCharacterModelPool(paLuaTableScope& scope);
