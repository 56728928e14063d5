#pragma once
// One fuzz input for the serialised physics object state: the bytes as a
// coded block read through the simulation registry's coder for
// "CPhysicsObjectStateSerialisable"; a record that decodes is restored into
// a scene with a ball, a wicket of stumps and bails, and the scene is stepped
// once and written back. The dictionaries hold the wicket's rest poses, as a
// match's do. Shared by the fuzz target and the unit test that replays the
// corpus.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace physicsstatefuzz {

struct Harness {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    const CMarshallingRegistrar::Class* entry = nullptr;
    CMarshallerEntry marshallerEntry;
    CPhysicsScene* scene = nullptr;

    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    Harness()
    {
        if (!collisionShapesInitialised())
            collisionShapesInitialise(64);
        registerSimSerialisableTypes(registrar);
        entry = registrar.findClass(paString::fromCString("CPhysicsObjectStateSerialisable"));
        marshallerEntry.name = entry->name;
        marshallerEntry.nativeSerialise = entry->nativeSerialise;
        scene = new CPhysicsScene();
        scene->createBallPhysicsObject(0.072f, 0.16f, 0.6f, 0.5f);
        for (int32_t k = 0; k < 3; ++k)
            scene->createStump(128, 1, k, vec2(float(k - 1) * 0.1143f, 10.06f), nullptr, 0.711f, 0.2f, 0.018f, 0.3f,
                               0.5f);
        for (int32_t b = 0; b < 2; ++b)
            scene->createBail(1, b, vec2(float(b) * 0.11f - 0.055f, 10.06f), nullptr, 0.72f, 0.008f, 0.11f, 0.02f,
                              0.3f);
    }
    ~Harness()
    {
        scene->dispose();
        delete scene;
    }
};

// Decodes the bytes; the record when they hold one (the caller drops it).
inline CPhysicsObjectStateSerialisable* decode(Harness& h, const uint8_t* data, size_t size)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
    paMarshalObject* object = nullptr;
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &h.marshaller, stream.mode());
        paMarshalContext context{nullptr, &h.marshaller, &s, s.mode(), 0, 1000, {}};
        ok = h.entry->nativeSerialise(context, h.marshallerEntry, &object) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    if (!ok) {
        if (object)
            object->destroy();
        return nullptr;
    }
    return static_cast<CPhysicsObjectStateSerialisable*>(object);
}

inline void runInput(Harness& h, const uint8_t* data, size_t size)
{
    if (size > 4096)
        return;
    CPhysicsObjectStateSerialisable* record = decode(h, data, size);
    if (!record)
        return;
    CPhysicsState state;
    h.scene->writeToPhysicsState(&state);
    // A decoded pose is always finite: the block fails otherwise.
    if (!std::isfinite(record->position.x) || !std::isfinite(record->orientation.w))
        __builtin_trap();
    for (const char* name : {"ball", "stump11", "bail10"})
        record->writeToState(state.findObjectState(name));
    record->destroy();
    h.scene->readFromPhysicsState(state);
    h.scene->getWorld()->stepAllBodies(state.time.microseconds, 1.0f / 120.0f);
    CPhysicsState after;
    h.scene->writeToPhysicsState(&after);
    // Put the wicket back for the next input.
    for (int32_t k = 0; k < 3; ++k)
        h.scene->resetStump(1, k, vec2(float(k - 1) * 0.1143f, 10.06f), 0.711f, 0.2f);
    for (int32_t b = 0; b < 2; ++b)
        h.scene->resetBail(1, b, vec2(float(b) * 0.11f - 0.055f, 10.06f), 0.72f);
    h.scene->resetBall();
}

} // namespace physicsstatefuzz
