#pragma once
// A platform shader for tests: the group hands it its counts, and it notes
// each call of the drawing protocol in its log; begin answers the group's
// pass count.
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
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
        note("begin", getGroup());
        lastDrawId = drawId;
        return getGroup() ? getGroup()->getPassCount() : 0;
    }
    bool beginPass(PRenderContext*, int32_t pass) override
    {
        note("beginPass " + std::to_string(pass), nullptr);
        return true;
    }
    bool bindInstance(PRenderContext*, PShaderInstance* instance) override
    {
        note("bindInstance", instance);
        return true;
    }
    bool bindSource(PRenderContext*, PRenderInstance* instance) override
    {
        note("bindSource", instance);
        return bindsSource;
    }
    bool prepareDraw(PRenderContext*, PRenderInstance* instance) override
    {
        note("prepareDraw", instance);
        return preparesDraw;
    }
    void finishDraw(PRenderContext*, PRenderInstance* instance) override { note("finishDraw", instance); }
    void unbindSource(PRenderContext*, PRenderInstance* instance) override { note("unbindSource", instance); }
    void unbindInstance(PRenderContext*, PShaderInstance* instance) override { note("unbindInstance", instance); }
    void endPass(PRenderContext*, int32_t pass) override { note("endPass " + std::to_string(pass), nullptr); }
    void end(PRenderContext*) override { note("end", nullptr); }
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
    // When set, each call also goes here with the id of what it names, so
    // that several shaders write one protocol.
    std::vector<std::string>* protocol = nullptr;
    bool bindsSource = true;
    bool preparesDraw = true;
    int32_t lastDrawId = 0;

private:
    void note(const std::string& op, const PObject* object)
    {
        log.push_back(op);
        if (protocol)
            protocol->push_back(object && object->getId() ? op + " " + object->getId() : op);
    }
};
