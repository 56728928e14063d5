#pragma once
// A render interface that records what the library asks of a back end:
// platform copies made, updated and released, locks, targets, states and
// draws, each as one call in order. It draws nothing; a draw answers
// drawResult. Platform copies are small records numbered in creation
// order, so a test can tell which copy an update or release was handed.
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderInterfaceBound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tvtest {

class RecordingRenderInterface : public PRenderInterface {
public:
    // Create hands these out as plain PPlatformData, and the helpers cast back to Data without a
    // check, so a non-null pointer given to update or release must have come from this recorder.
    struct Data : PPlatformData {
        int32_t serial = 0;
        const void* object = nullptr; // what it copies
    };
    // Holds identities, not contents: the object pointer is kept for comparison and is not
    // followed here, so an entry may outlive what it points to.
    struct Call {
        std::string op;
        const void* object; // the bound object, texture or source; null for none
        int32_t serial;     // the platform copy's, 0 for none
        // Its meaning depends on op: setRenderTarget stores the index, createRenderContext the
        // pass mask, setCullFace the mode. It is 0 where the operation passes nothing for it.
        uint32_t word;      // the dirty word, flags, count or index
    };

    explicit RecordingRenderInterface(int32_t kind = kKindNone) { setKind(kind); }
    ~RecordingRenderInterface() override = default;

    // Calls of that operation.
    int32_t count(const std::string& op) const
    {
        // The whole name must match, so counting "drawIndexed" leaves out "drawIndexedImmediate"
        // and "drawIndexSource".
        return int32_t(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; }));
    }
    // Searches from the newest entry back and gives null when there is no match. The pointer
    // refers into calls, so copy the entry if more calls will be recorded: growing the vector can
    // move it.
    const Call* last(const std::string& op) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op)
                return &*it;
        return nullptr;
    }
    // Null maps to 0, which no real copy carries because numbering starts at 1.
    static int32_t serialOf(const PPlatformData* data) { return data ? static_cast<const Data*>(data)->serial : 0; }
    // Copies made and not yet released.
    int32_t liveCopies() const { return int32_t(m_live.size()); }

    PPlatformData* createRenderInstanceData(PRenderInstance* instance, void*) override
    {
        return make("createRenderInstanceData", instance);
    }
    PPlatformData* createIndexSourceData(PRenderIndexSource* source, void*) override
    {
        return make("createIndexSourceData", source);
    }
    PPlatformData* createDataBlockData(PDataBlock* block, void*) override { return make("createDataBlockData", block); }
    PPlatformData* updateRenderInstanceData(PRenderInstance* instance, PPlatformData* data, void*,
                                            uint32_t dirty) override
    {
        return update("updateRenderInstanceData", instance, data, dirty);
    }
    PPlatformData* updateIndexSourceData(PRenderIndexSource* source, PPlatformData* data, void*,
                                         uint32_t dirty) override
    {
        return update("updateIndexSourceData", source, data, dirty);
    }
    PPlatformData* updateDataBlockData(PDataBlock* block, PPlatformData* data, void*, uint32_t dirty) override
    {
        return update("updateDataBlockData", block, data, dirty);
    }
    void releaseDataBlockData(PPlatformData* data) override { release("releaseDataBlockData", data); }
    void releaseIndexSourceData(PPlatformData* data) override { release("releaseIndexSourceData", data); }
    void releaseRenderInstanceData(PPlatformData* data) override { release("releaseRenderInstanceData", data); }

    PShaderProgramCode* getTexturedVertexProgram() override { return nullptr; }
    PShaderProgramCode* getTexturedFragmentProgram() override { return nullptr; }
    PShaderProgramCode* getPrelitTexturedVertexProgram() override { return nullptr; }
    PShaderProgramCode* getPrelitTexturedFragmentProgram() override { return nullptr; }
    PShaderProgramCode* getPrelitUntexturedVertexProgram() override { return nullptr; }
    PShaderProgramCode* getPrelitUntexturedFragmentProgram() override { return nullptr; }

    bool beginScene(uint32_t clearFlags) override
    {
        // Logged before the base class runs, so this entry precedes any that the base call might
        // cause. The result is the base's own, not one of the answer fields.
        note("beginScene", nullptr, clearFlags);
        return PRenderInterface::beginScene(clearFlags);
    }
    bool endScene() override
    {
        note("endScene");
        return PRenderInterface::endScene();
    }
    void clear(uint32_t flags) override { note("clear", nullptr, flags); }
    PShader* getPlatformShader(PShaderGroup* group) override
    {
        note("getPlatformShader", group);
        return platformShader;
    }
    void setTexture(PTexture* texture, const PSamplerState*) override { note("setTexture", texture); }
    void* lockIndexSource(PRenderIndexSource* source) override
    {
        note("lockIndexSource", source);
        // Index sources get no backing bytes, whatever lockBytes says; only data blocks do.
        return nullptr;
    }
    // The bytes a lock hands out: the recorder's own, lockBytes of them.
    void* lockDataBlock(PDataBlock* block) override
    {
        note("lockDataBlock", block);
        std::vector<uint8_t>& bytes = m_locked[block];
        // Each lock refills the block's buffer with zeros, so bytes written under an earlier lock
        // of the same block are lost. With lockBytes at 16 the caller gets 16 zero bytes; at 0 it
        // gets null. Unlocking leaves the buffer in place, so a test can still read what was
        // written until the next lock of that block.
        bytes.assign(lockBytes, 0);
        return bytes.empty() ? nullptr : bytes.data();
    }
    void unlockIndexSource(PRenderIndexSource* source) override { note("unlockIndexSource", source); }
    void unlockDataBlock(PDataBlock* block, uint32_t flags) override { note("unlockDataBlock", block, flags); }
    bool drawArrays(int32_t, uint32_t, uint32_t count) override { return draw("drawArrays", nullptr, count); }
    bool drawIndexed(int32_t, uint32_t count, uint32_t, const void*) override
    {
        return draw("drawIndexed", nullptr, count);
    }
    // This signature carries no element count, so 0 is logged; the source pointer identifies the
    // draw.
    bool drawIndexSource(PRenderIndexSource* source, bool) override { return draw("drawIndexSource", source, 0); }
    bool drawIndexedImmediate(int32_t, uint32_t count, uint32_t, const void*) override
    {
        return draw("drawIndexedImmediate", nullptr, count);
    }
    bool drawSequential(int32_t, uint32_t, uint32_t count) override { return draw("drawSequential", nullptr, count); }
    bool drawIndexSourceAlways(PRenderIndexSource* source) override
    {
        return draw("drawIndexSourceAlways", source, 0);
    }
    PRenderContext* createRenderContext(PCameraNode* camera, uint32_t passMask) override
    {
        note("createRenderContext", camera, passMask);
        return renderContext;
    }
    bool destroyRenderContext(PRenderContext* context) override
    {
        // Only logs the pointer. The context came from the test through renderContext and stays
        // the test's to free.
        note("destroyRenderContext", context);
        return true;
    }
    // Coordinates are dropped, here and in the scissor call; a test can check that the call came
    // and its place in the order, not its values.
    void setViewport(int32_t, int32_t, int32_t, int32_t) override { note("setViewport"); }
    void setScissor(int32_t, int32_t, int32_t, int32_t) override { note("setScissor"); }
    void setClearColor(float, float, float, float) override { note("setClearColor"); }
    void setClearStencil(uint32_t value) override { note("setClearStencil", nullptr, value); }
    void setClearDepth(float) override { note("setClearDepth"); }
    PResult setRenderTarget(int32_t index, PTexture* texture, int32_t, int32_t) override
    {
        note("setRenderTarget", texture, uint32_t(index));
        return kPOk;
    }
    PResult getRenderTarget(int32_t index, PBoundTarget* out) override
    {
        note("getRenderTarget", nullptr, uint32_t(index));
        *out = PBoundTarget{nullptr, 0, 0};
        return kPOk;
    }
    PResult setDepthTarget(PTexture* texture, int32_t, int32_t) override
    {
        note("setDepthTarget", texture);
        return kPOk;
    }
    PResult getDepthTarget(PBoundTarget* out) override
    {
        note("getDepthTarget");
        *out = PBoundTarget{nullptr, 0, 0};
        return kPOk;
    }
    PResult releaseDepthTarget() override
    {
        note("releaseDepthTarget");
        return kPOk;
    }
    PResult getTargetSize(int32_t* width, int32_t* height, int32_t* third) override
    {
        // Reports a size of zero in all three outputs, which must be valid pointers.
        note("getTargetSize");
        *width = 0;
        *height = 0;
        *third = 0;
        return kPOk;
    }
    void setBlendFunc(bool, int32_t, int32_t) override { note("setBlendFunc"); }
    void setBlendFuncSeparate(bool, int32_t, int32_t, int32_t, int32_t) override { note("setBlendFuncSeparate"); }
    void setBlendColor(float, float, float, float) override { note("setBlendColor"); }
    void setAlphaTest(bool, int32_t, float) override { note("setAlphaTest"); }
    void setAlphaToCoverage(bool) override { note("setAlphaToCoverage"); }
    void setBlendEquation(int32_t, int32_t) override { note("setBlendEquation"); }
    void setDepthTest(bool, int32_t) override { note("setDepthTest"); }
    void setDepthMask(bool) override { note("setDepthMask"); }
    void setCullFace(int32_t mode) override { note("setCullFace", nullptr, uint32_t(mode)); }
    void setFillMode(int32_t mode) override { note("setFillMode", nullptr, uint32_t(mode)); }
    void setPolygonOffset(bool, float, float) override { note("setPolygonOffset"); }
    void setColorMask(bool, bool, bool, bool) override { note("setColorMask"); }
    void setPointSize(float) override { note("setPointSize"); }
    void setPointSprite(bool) override { note("setPointSprite"); }
    void setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back) override
    {
        note("setStencilSeparate", nullptr, enable ? 1u : 0u);
        // Compares the two sides byte by byte; sizeof on the reference gives the size of the whole
        // struct. The flag reflects the latest call only, while the entry's word holds enable as 1
        // or 0.
        stencilSidesAlike = std::memcmp(&front, &back, sizeof front) == 0;
    }
    PResult setMarker(const char*) override
    {
        note("setMarker");
        return kPOk;
    }
    PResult beginMarker(const char*) override
    {
        note("beginMarker");
        return kPOk;
    }
    PResult endMarker() override
    {
        note("endMarker");
        return kPOk;
    }

    // Public, so a test may clear it between phases; that leaves the live copies and the serial
    // numbering untouched.
    std::vector<Call> calls;
    // What the fallible operations answer.
    bool failCreates = false;
    // A draw is logged before this is returned, so a refused draw still appears in calls.
    bool drawResult = true;
    PShader* platformShader = nullptr;
    PRenderContext* renderContext = nullptr;
    size_t lockBytes = 0;
    bool stencilSidesAlike = false;

private:
    void note(const char* op, const void* object = nullptr, uint32_t word = 0, int32_t serial = 0)
    {
        calls.push_back(Call{op, object, serial, word});
    }
    PPlatformData* make(const char* op, const void* object)
    {
        // The entry is written before the copy exists, using the serial it is about to get. A
        // failed create logs 0 and uses up no number: after copies 1 and 2, a failure logs 0 and
        // the next success is 3.
        note(op, object, 0, failCreates ? 0 : m_nextSerial);
        if (failCreates)
            return nullptr;
        auto data = std::make_unique<Data>();
        data->serial = m_nextSerial++;
        data->object = object;
        // Taken before the move below empties data; the raw pointer is both the map key and what
        // the caller receives.
        Data* raw = data.get();
        m_live[raw] = std::move(data);
        return raw;
    }
    PPlatformData* update(const char* op, const void* object, PPlatformData* data, uint32_t dirty)
    {
        note(op, object, dirty, serialOf(data));
        // Hands back the same copy, so an update neither replaces it nor changes its serial.
        return data;
    }
    void release(const char* op, PPlatformData* data)
    {
        // Object and serial are read before the erase, which frees the record. The copy must
        // therefore still be live; null is accepted, logged with a null object and serial 0, and
        // erases nothing.
        note(op, data ? static_cast<Data*>(data)->object : nullptr, 0, serialOf(data));
        m_live.erase(static_cast<Data*>(data));
    }
    bool draw(const char* op, const void* object, uint32_t count)
    {
        note(op, object, count);
        return drawResult;
    }

    // One counter serves instances, index sources and data blocks, so serials are unique across
    // the three kinds.
    int32_t m_nextSerial = 1;
    // Owns the copies not yet released, and frees any that remain when the recorder is destroyed.
    std::map<Data*, std::unique_ptr<Data>> m_live;
    // One buffer per block, so locking another block does not disturb bytes already handed out.
    std::map<const PDataBlock*, std::vector<uint8_t>> m_locked;
};

} // namespace tvtest
