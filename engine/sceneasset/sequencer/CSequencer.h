#pragma once
// A sequencer asset: a sequencer file (keyed float channels in clips, and
// the layout of an output's value block) read whole as a blob and parsed in
// place. Key: name + "#SeqBin". Scripts sample its clips into outputs
// (CSequencerOutput) that drive node transforms and shader parameters.
//
// The finished load keeps its own copy of the file and gives the blob back
// at once: an asset that held another asset until its unload could outlive
// it when a manager destroys all its assets together.
//
// The object map lists the objects the channels animate (the part of a
// channel name before its first '.') with their parameters (the part after
// it), both in the order first met going through the clips and their
// channels; a name without '.' is an object with no parameter.
//
// The sequencer folder: the file (paSequencerFile: the checked parse, the
// channels' keys); this asset (loadSequencer,
// CAssetManager.loadSequencerBinary); clips as script values (CSequencerClip:
// the sequencer's serial and the clip's index, checked at each use); outputs
// (CSequencerOutput: a Lua-owned value block with present flags that holds a
// reference to its sequencer, and node and shader-parameter bindings by
// handle and by database and id).
#include "engine/asset/CAssetBase.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/sequencer/paSequencerFile.h"

#include <cstdint>

class CBlobAsset;
class PNode;
class PShaderInstance;
class paAssetManager;
struct lua_State;

class CSequencer final : public CAssetBase {
public:
    static constexpr paAssetKind kAssetKind{"a sequencer"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    struct Object {
        const char* name; // a channel name in the file image; the object is its first nameLength bytes
        int32_t nameLength;
        int32_t firstParameter; // into the parameter list, -1 when none
        int32_t lastParameter;
    };
    struct Parameter {
        const char* channel; // the full channel name; the parameter follows the object's '.'
        int32_t next;        // the object's next parameter, -1 at the end
    };

    CSequencer();

    // Takes the blob of the file name.
    int32_t startLoad() override;
    // Waits for the blob, copies and parses the file and gives the blob
    // back: 2 (failed) when the blob failed or the file is damaged.
    int32_t finalize() override;
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return kAssetStepDone; }
    // The file, its parse and the object map go (and a blob still held).
    int32_t unload() override;

    // Empty until the parse has succeeded.
    const paSequencerFile& getFile() const { return m_file; }
    // The clip count scripts see: 0 until the sequencer is ready.
    int32_t getReadyClipCount() const { return isReadyForUse() ? m_file.getClipCount() : 0; }

    int32_t getObjectCount() const { return m_objects.getCount(); }
    const Object& getObject(int32_t index) const { return m_objects[index]; }
    const Parameter& getParameter(int32_t index) const { return m_parameters[index]; }
    const char* parameterName(const Object& object, const Parameter& parameter) const
    {
        return parameter.channel + object.nameLength + 1;
    }
    // The first object whose name equals the text's first `length` bytes,
    // ASCII letters compared without regard to case; -1 when none.
    int32_t findObjectParameters(const char* name, int32_t length) const;
    // For every render instance below the root (pre-order, instances in
    // list order) whose shader instance's id, cut at its first "-fx", names
    // an object: table[shader instance] gains {parameter, channel name} for
    // every parameter of the object the instance has.
    void collectShaderParameters(lua_State* L, int table, PNode* root) const;

    // A number naming this sequencer for as long as it lives: values that
    // point into it (clips) find it again through findLive, never by address.
    uint32_t getSerial() const { return m_serial; }
    static CSequencer* findLive(uint32_t serial);

private:
    ~CSequencer() override;

    bool takeImage();
    void freeImage();
    void releaseBlob();
    bool buildObjectMap();
    void clearObjectMap();

    struct NameSlot {
        paString key;
        int32_t index;
    };

    CBlobAsset* m_blob = nullptr; // lifetime: one reference, from the start-load step to the end of finalize
    void* m_image = nullptr;      // lifetime: owned, the file's bytes while loaded
    paSequencerFile m_file;
    paGrowArray<Object> m_objects;
    paGrowArray<Parameter> m_parameters;
    paHashMap<NameSlot, paStringKey> m_objectIndex;  // object name -> index
    paHashMap<NameSlot, paStringKey> m_channelsSeen; // full channel names already listed
    uint32_t m_serial;
    CSequencer* m_previousLive = nullptr; // lifetime: the live list; each sequencer unlinks itself at destruction
    CSequencer* m_nextLive = nullptr;     // lifetime: as m_previousLive
};
PA_LUA_CLASS(CSequencer, g_CSequencerClassInfo);

// The asset of name + "#SeqBin" with a reference added; else a new one,
// whose load starts. Null when an asset of another kind has the key (a
// script may make a scene of any name); *heldBy, when given, is its kind.
CSequencer* loadSequencer(paAssetManager* manager, const char* name, const paAssetKind** heldBy = nullptr);

extern int32_t g_CSequencerRegistration;
void luaRegisterCSequencer(paLuaTableScope& scope);
