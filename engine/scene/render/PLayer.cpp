/*
 * Keeps the process-wide list of named layers and hands each one a bit of a 64-bit mask. The list
 * head and the next free bit are shared state without a lock. PLayer::init goes through findLayer
 * and registerLayer, and readLayers uses the same path to turn names in a file into bits, while
 * writeLayers turns bits back into names. Files therefore carry names, and a layer's bit may
 * differ from one run to the next.
 */
#include "engine/scene/render/PLayer.h"

#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kLayerBits = 64;

// Registered on the main thread (start-up and loads).
PLayer* s_layers = nullptr;
int32_t s_nextLayerBit = 0;
uint64_t s_defaultLayerMask = 0;

} // namespace

PLayer* findLayer(const char* name)
{
    if (!name)
        return nullptr;
    for (PLayer* at = s_layers; at; at = at->next)
        if (at->name && std::strcmp(at->name, name) == 0)
            return at;
    return nullptr;
}

PResult registerLayer(PLayer* layer)
{
    if (!layer || !layer->name)
        return kPInsufficientData;
    if (findLayer(layer->name))
        return kPDuplicate;
    // The layer is linked in, not copied, so it must stay alive until it is unregistered or
    // released.
    layer->next = s_layers;
    s_layers = layer;
    return kPOk;
}

void unregisterLayer(PLayer* layer)
{
    // Walks the links instead of the layers, so removing the head needs no special case. A layer
    // that is not listed changes nothing, and the bit of a removed one is not handed back here.
    for (PLayer** at = &s_layers; *at; at = &(*at)->next) {
        if (*at == layer) {
            *at = layer->next;
            layer->next = nullptr;
            return;
        }
    }
}

PResult PLayer::init(PLayer* layer, const char* name)
{
    if (!layer || !name)
        return kPNullPointer;
    if (findLayer(name))
        return kPInvalid;
    // A 65th bit would shift a 64-bit mask by 64.
    if (s_nextLayerBit >= kLayerBits)
        return kPOutOfMemory;
    char* copy = PStringStore::library().copy(name);
    if (!copy)
        return kPOutOfMemory;
    layer->name = copy;
    // With two bits taken, s_nextLayerBit is 2 and the mask is 4. The 64-bit one is needed because
    // a plain int could not reach the upper bits. The counter moves only after the name is copied,
    // so a failed init uses up no bit.
    layer->mask = uint64_t(1) << s_nextLayerBit;
    ++s_nextLayerBit;
    return registerLayer(layer);
}

uint64_t PLayer::defaultMask() { return s_defaultLayerMask; }
void PLayer::setDefaultMask(uint64_t mask) { s_defaultLayerMask = mask; }

// Freed bits are handed out again, so a mask that still holds one would later match a different
// layer.
void PLayer::releaseOwned()
{
    int32_t highest = -1;
    for (PLayer** at = &s_layers; *at;) {
        PLayer* layer = *at;
        if (!layer->owned) {
            // Looks only above the highest bit found so far. If the kept layers hold bits 0 and 3,
            // the next layer gets bit 4, and gaps below stay unused.
            for (int32_t bit = kLayerBits - 1; bit > highest; --bit)
                if (layer->mask & (uint64_t(1) << bit))
                    highest = bit;
            at = &layer->next;
            continue;
        }
        *at = layer->next;
        PStringStore::library().free(layer->name);
        layer->~PLayer();
        sceneFree(layer);
    }
    s_nextLayerBit = highest + 1;
}

PResult readLayers(uint64_t& mask, PFileFormat& file)
{
    const uint32_t nameAttribute = PTypes::LAYER.attributeId(0);
    while (file.currentType() == &PTypes::LAYER) {
        const char* name = nullptr;
        if (!file.getStringAttribute(nameAttribute, &name) || !name)
            return kPCorrupt;
        PLayer* layer = findLayer(name);
        if (!layer) {
            void* storage = sceneAlloc(sizeof(PLayer));
            if (!storage)
                return kPCorrupt;
            // Marked as owned before init, so that once it is listed releaseOwned will free it.
            layer = new (storage) PLayer;
            layer->owned = true;
            if (PLayer::init(layer, name) != kPOk) {
                layer->~PLayer();
                sceneFree(storage);
                return kPCorrupt;
            }
        }
        if ((mask & layer->mask) == layer->mask)
            return kPInvalid;
        mask |= layer->mask;
        file.nextElement(true);
        file.nextElement(true);
    }
    return kPOk;
}

PResult writeLayers(uint64_t mask, PFileFormat& file)
{
    const uint32_t nameAttribute = PTypes::LAYER.attributeId(0);
    for (PLayer* layer = s_layers; layer; layer = layer->next) {
        // A zero mask would pass the subset test against anything, so it is skipped first.
        if (!layer->mask || (mask & layer->mask) != layer->mask)
            continue;
        PResult result = file.beginElement(&PTypes::LAYER);
        if (result == kPOk)
            result = file.writeAttribute(nameAttribute, kPValueString, layer->name);
        if (result == kPOk)
            result = file.closeElement();
        if (result != kPOk)
            return result;
    }
    return kPOk;
}
