#pragma once
// One named shader parameter value (a float, a vec4 or a texture) kept in
// step across any number of shader instances: binding an instance writes
// the value into it, every later change is written into every binding.
// Bindings watch their instance, so one whose instance went (its model was
// unloaded) is dropped when next used. The collection holds a reference of
// its own on its texture, whoever gave it.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CTexture2;
class CTextureSwapService;
class PShaderInstance;

class CShaderParameterCollection {
public:
    enum Kind : int32_t { kUnset = -1, kFloat = 0, kVec4 = 1, kTexture = 2 };

    explicit CShaderParameterCollection(const char* name);
    // Leaves the swap service (its entry too) and gives back the texture.
    ~CShaderParameterCollection();
    CShaderParameterCollection(const CShaderParameterCollection&) = delete;
    CShaderParameterCollection& operator=(const CShaderParameterCollection&) = delete;

    // False when the instance has no parameter of the name; else binds it
    // once and writes the value (a float or vec4 collection waiting to
    // extract takes the instance's value first).
    bool add(PShaderInstance* instance);
    // True when the instance had a binding.
    bool remove(PShaderInstance* instance);
    void setFloat(float value);
    void setVec4(const vec4& value);
    void extractFromNextShaderInstance() { m_extractFromNext = true; }
    // Asks the service for the named texture (nothing when that name is
    // the one asked for last); it arrives on a later service update.
    void loadTexture(CTextureSwapService* service, const char* name);
    // The texture at once (null clears it), cancelling a request in the
    // service when one is given.
    void setTexture(CTextureSwapService* service, CTexture2* texture);
    void setTextureFrom(CTexture2* texture) { setTexture(nullptr, texture); }
    // Writes the texture into every binding, then calls the listener.
    void applyTexture();
    CTexture2* getTexture() const { return m_kind == kTexture ? m_texture : nullptr; }
    // Cancels a request, gives back the texture and empties the name; the
    // bindings stay. Once only.
    void dispose();
    // A function (or none: L null or index 0) called after each applyTexture.
    void setChangeListener(lua_State* L, int index);
    bool hasChangeListener() const { return m_changeListener.isValid(); }
    void pushChangeListener(lua_State* L) const;

    PShaderInstance* getBoundInstance(int32_t i) const;
    int32_t boundShaderInstanceCount() const { return int32_t(m_bindings.size()); }
    const paString& name() const { return m_name; }
    int32_t kind() const { return m_kind; }
    float getFloat() const { return m_value.x; }
    const vec4& getVec4() const { return m_value; }
    bool extractsFromNext() const { return m_extractFromNext; }
    const paString& requestedTextureName() const { return m_requestedTextureName; }
    CTextureSwapService* swapService() const { return m_swapService; }

    // ---- the swap service's -------------------------------------------------
    // The loaded texture with the load's reference, which the collection
    // keeps; the old texture's is given back; then applyTexture.
    void takeLoadedTexture(CTexture2* texture);
    void clearSwapService() { m_swapService = nullptr; }
    CShaderParameterCollection* m_nextInService = nullptr;     // lifetime: the service's list, left on destruction
    CShaderParameterCollection* m_previousInService = nullptr; // lifetime: the service's list, left on destruction
    CTextureSwapService* m_listService = nullptr; // lifetime: the service unlinks every collection at shutdown

private:
    struct Binding {
        paLuaWatched<PShaderInstance> instance;
        const PShaderInstance* key; // the address bound, kept after the instance went
        int32_t index;
        int32_t slot; // its place in m_bindings
    };
    // Writes the value into one binding; false when its instance went.
    bool write(const Binding& binding) const;
    // Writes into every binding, dropping those whose instance went.
    void writeAll();
    void holdTexture(CTexture2* texture);
    // Takes the binding at the slot out (the last one moves into its place).
    void removeAt(size_t slot);

    paString m_name;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    // Bindings by the address bound: binding every instance of a group again
    // stays linear. An address reused by a new instance finds the old
    // binding, whose watched instance is gone, and takes it over.
    std::unordered_map<const PShaderInstance*, Binding*> m_index; // lifetime: keys are only compared, values are m_bindings'
    int32_t m_kind = kUnset;
    vec4 m_value;
    CTexture2* m_texture = nullptr; // lifetime: the collection holds a texture reference
    CTextureSwapService* m_swapService = nullptr; // lifetime: cleared by the service's shutdown and finished entries
    paString m_requestedTextureName;
    paLuaRef m_changeListener;
    lua_State* m_L = nullptr; // lifetime: the main thread of the listener's state
    bool m_extractFromNext = true;
};

PA_LUA_CLASS(CShaderParameterCollection, g_CShaderParameterCollectionClassInfo);
extern int32_t g_CShaderParameterCollectionRegistration;
void luaRegisterCShaderParameterCollection(paLuaTableScope& scope);
