#pragma once
// A platform shader for tests: the group hands it its counts, and it notes
// each call of the drawing protocol in its log; begin answers the group's
// pass count.
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PElementTypes.h"

#include <string>
#include <vector>

class RecordingShader final : public PShader {
public:
    RecordingShader(PDatabase* database, const char* id) : PShader(database, id) {}
    PResult setStreamCount(uint32_t count) override
    {
        storeStreamCount(count);
        return kPOk;
    }
    PResult setParameterCount(uint32_t count) override
    {
        storeParameterCount(count);
        return kPOk;
    }
    int32_t begin(PRenderContext*, int32_t drawId) override
    {
        log.push_back("begin");
        lastDrawId = drawId;
        return getGroup() ? getGroup()->getPassCount() : 0;
    }
    bool beginPass(PRenderContext*, int32_t pass) override
    {
        log.push_back("beginPass " + std::to_string(pass));
        return true;
    }
    bool bindInstance(PRenderContext*, PShaderInstance*) override
    {
        log.push_back("bindInstance");
        return true;
    }
    bool bindSource(PRenderContext*, PRenderInstance*) override
    {
        log.push_back("bindSource");
        return bindsSource;
    }
    bool prepareDraw(PRenderContext*, PRenderInstance*) override
    {
        log.push_back("prepareDraw");
        return preparesDraw;
    }
    void finishDraw(PRenderContext*, PRenderInstance*) override { log.push_back("finishDraw"); }
    void unbindSource(PRenderContext*, PRenderInstance*) override { log.push_back("unbindSource"); }
    void unbindInstance(PRenderContext*, PShaderInstance*) override { log.push_back("unbindInstance"); }
    void endPass(PRenderContext*, int32_t pass) override { log.push_back("endPass " + std::to_string(pass)); }
    void end(PRenderContext*) override { log.push_back("end"); }
    PResult prepareForInterface(PRenderInterface*) override { return kPOk; }
    PResult releaseForInterface(int32_t) override { return kPOk; }

    // A registered platform shader of the database; null when it cannot be.
    static RecordingShader* make(PDatabase* database, const char* id)
    {
        PObject* object = PObject::make<RecordingShader>(nullptr, database, id);
        object->setElementType(&PTypes::D3DSHADER);
        if (database->addObject(object) != kPOk) {
            delete object;
            return nullptr;
        }
        return static_cast<RecordingShader*>(object);
    }

    std::vector<std::string> log;
    bool bindsSource = true;
    bool preparesDraw = true;
    int32_t lastDrawId = 0;
};
