#pragma once
// A platform shader (the element SHADER): the back end's form of a shader
// group, hung under the group, which carries out the drawing protocol. Only
// derived platform shaders are made; the protocol's operations are listed in
// the order a draw calls them.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

struct PRenderContext;
class PRenderInstance;
class PRenderInterface;
class PShaderGroup;
class PShaderInstance;

class PShader : public PObject {
public:
    static const PElementType* staticType();

    const PElementType* getType() const override;
    ~PShader() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    virtual PResult setStreamCount(uint32_t count) = 0;
    virtual PResult setParameterCount(uint32_t count) = 0;
    // The number of passes; remembers the shader in the context.
    virtual int32_t begin(PRenderContext* context, int32_t drawId) = 0;
    virtual bool beginPass(PRenderContext* context, int32_t pass) = 0;
    virtual bool bindInstance(PRenderContext* context, PShaderInstance* instance) = 0;
    // False: the render instance cannot be drawn with this pass.
    virtual bool bindSource(PRenderContext* context, PRenderInstance* instance) = 0;
    virtual bool prepareDraw(PRenderContext* context, PRenderInstance* instance) = 0;
    virtual void finishDraw(PRenderContext* context, PRenderInstance* instance) = 0;
    virtual void unbindSource(PRenderContext* context, PRenderInstance* instance) = 0;
    virtual void unbindInstance(PRenderContext* context, PShaderInstance* instance) = 0;
    virtual void endPass(PRenderContext* context, int32_t pass) = 0;
    virtual void end(PRenderContext* context) = 0;
    // The group has the pass and its config mask shares a bit with the
    // context's pass mask.
    virtual bool isPassEnabled(PRenderContext* context, int32_t pass);
    virtual PResult prepareForInterface(PRenderInterface* renderer) = 0;
    virtual PResult releaseForInterface(int32_t interfaceId) = 0;

    // 5 when the shader is the group or one of the group's owners, or the
    // two lie in different databases; else the group becomes the owner and
    // the shader takes the group's stream and parameter counts.
    PResult setGroup(PShaderGroup* group);
    // isPassEnabled over a pass mask.
    bool isPassEnabledFor(uint32_t passMask, int32_t pass) const;

    PShaderGroup* getGroup() const;
    PShader* getNext() const { return m_next; }
    uint32_t getStreamCount() const { return m_streamCount; }
    uint32_t getParameterCount() const { return m_parameterCount; }

protected:
    PShader(PDatabase* database, const char* id);
    void storeStreamCount(uint32_t count) { m_streamCount = count; }
    void storeParameterCount(uint32_t count) { m_parameterCount = count; }

private:
    friend class PShaderGroup;

    PShader* m_next = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_parameterCount = 0;
};

// The object when it is a kind of SHADER, else null.
PShader* asShader(PObject* object);
