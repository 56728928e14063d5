/*
 * Keeps an object's flags and its chain of per-interface bindings: it marks bindings stale, clears
 * or unlinks them, and saves, loads and copies the flags. The chain starts in m_binding inside the
 * object and goes on in nodes given back with sceneFree, so the head is emptied or overwritten but
 * never freed. Loading and copying end in setFlags, which allocates or releases local data as
 * kLocalData turns on or off. The derived class has to release platform data before the destructor
 * here runs.
 */
#include "engine/scene/render/PRenderInterfaceBound.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/types/PElementTypes.h"

namespace {

PLocalDataAllocator s_defaultLocalDataAllocator;
bool s_keepLocalData = false;

// The six flags of the file form, in attribute order, with their defaults.
struct BoundFlag {
    uint32_t bit;
    bool byDefault;
};
// The position in this table is the attribute index in the file, so reordering rows changes what
// saved files mean. The strategy follows the six flags at index 6.
constexpr BoundFlag kBoundFlags[] = {
    {PRenderInterfaceBound::kLocalData, true},       {PRenderInterfaceBound::kIsRenderTarget, false},
    {PRenderInterfaceBound::kAllocateSystem, false}, {PRenderInterfaceBound::kPrioritizeRead, true},
    {PRenderInterfaceBound::kAutomaticBind, true},   {PRenderInterfaceBound::kDiscardLocalAfterBind, false},
};
constexpr int32_t kStrategyAttribute = 6;

bool isKnownStrategy(uint32_t strategy)
{
    // Both values are already in place under the mask 0xC0 (0x80 and 0xC0), so callers OR an
    // accepted strategy into the flags without a shift.
    return strategy == PRenderInterfaceBound::kStrategyDefault || strategy == PRenderInterfaceBound::kStrategyDynamic;
}

} // namespace

PResult PLocalDataAllocator::release(PRenderInterfaceBound*, void* data)
{
    sceneFree(data);
    return kPOk;
}

PResult PLocalDataAllocator::access(PRenderInterfaceBound*, void*) { return kPOk; }

PLocalDataAllocator* PLocalDataAllocator::defaultAllocator() { return &s_defaultLocalDataAllocator; }

const PElementType* PRenderInterfaceBound::staticType() { return &PTypes::RENDERINTERFACEBOUND; }
const PElementType* PRenderInterfaceBound::getType() const { return &PTypes::RENDERINTERFACEBOUND; }

PRenderInterfaceBound::PRenderInterfaceBound(PDatabase* database, const char* id)
    : PObject(database, id), m_allocator(PLocalDataAllocator::defaultAllocator())
{
}

PRenderInterfaceBound::~PRenderInterfaceBound()
{
    // Starts after the head, which is part of the object. Platform data cannot be released here:
    // releasePlatformDataFor is pure virtual and the derived part is already gone.
    Binding* at = m_binding.next;
    while (at) {
        Binding* next = at->next;
        sceneFree(at);
        at = next;
    }
    m_binding.next = nullptr;
}

void PRenderInterfaceBound::setKeepLocalData(bool keep) { s_keepLocalData = keep; }
bool PRenderInterfaceBound::keepLocalData() { return s_keepLocalData; }

void PRenderInterfaceBound::setAllocator(PLocalDataAllocator* allocator)
{
    m_allocator = allocator ? allocator : PLocalDataAllocator::defaultAllocator();
}

PRenderInterfaceBound::Binding* PRenderInterfaceBound::findBinding(uint32_t interfaceId)
{
    // Cleared bindings carry id 0, so without this test a search for 0 would return one of them as
    // a match.
    if (interfaceId == 0)
        return nullptr;
    for (Binding* at = &m_binding; at; at = at->next)
        if (at->interfaceId == interfaceId)
            return at;
    return nullptr;
}

const PRenderInterfaceBound::Binding* PRenderInterfaceBound::findBinding(uint32_t interfaceId) const
{
    return const_cast<PRenderInterfaceBound*>(this)->findBinding(interfaceId);
}

void PRenderInterfaceBound::orDirty(uint32_t word)
{
    // Bindings without data are skipped. A contents change alone arrives as 0xFFFFFFF1, a size
    // change alone as 0xFFFFFFF2; ORing keeps earlier changes until they are applied.
    for (Binding* at = &m_binding; at; at = at->next)
        if (at->data)
            at->dirty |= word;
}

void PRenderInterfaceBound::markDirty(bool contentsChanged, bool sizeChanged)
{
    orDirty(kDirtyAlways | (contentsChanged ? kDirtyContents : 0) | (sizeChanged ? kDirtySize : 0));
}

void PRenderInterfaceBound::releasePlatformData()
{
    for (Binding* at = &m_binding; at; at = at->next) {
        if (at->interfaceId == 0)
            continue;
        PRenderInterface* renderInterface = PRenderInterface::findById(at->interfaceId);
        if (!renderInterface)
            continue;
        if (at->data)
            releasePlatformDataFor(renderInterface, at->data);
        // Cleared nodes stay in the chain with id 0, so the walk can go on through next;
        // findBinding no longer returns them.
        at->data = nullptr;
        at->interfaceId = 0;
    }
}

void PRenderInterfaceBound::removeBinding(const PRenderInterface* renderInterface)
{
    if (!renderInterface)
        return;
    const uint32_t id = renderInterface->getId();
    if (m_binding.interfaceId == id) {
        // The head cannot be freed, so its successor moves into it. With A, B, C and A removed,
        // the head becomes B pointing to C and B's old node is freed; pointers to that node are
        // then dead.
        if (Binding* next = m_binding.next) {
            m_binding = *next;
            sceneFree(next);
        } else {
            m_binding = Binding{nullptr, nullptr, 0, ~0u};
        }
        return;
    }
    // Walks the links rather than the nodes, so unlinking needs no separate pointer to the
    // previous node.
    for (Binding** at = &m_binding.next; *at; at = &(*at)->next) {
        if ((*at)->interfaceId == id) {
            Binding* gone = *at;
            *at = gone->next;
            sceneFree(gone);
            return;
        }
    }
}

void PRenderInterfaceBound::discardLocalAfterBind()
{
    if (hasFlag(kDiscardLocalAfterBind) && hasFlag(kLocalData) && !s_keepLocalData) {
        releaseLocalData();
        // With the bit cleared a second call does nothing, and a later setFlags with kLocalData
        // allocates again.
        m_flags &= ~kLocalData;
    }
}

PResult PRenderInterfaceBound::setFlags(uint32_t flags)
{
    const bool had = hasFlag(kLocalData);
    const bool has = (flags & kLocalData) != 0;
    // Release runs while the old flags are still set, allocation after the new ones are stored. If
    // the allocation fails, the new flags stay, kLocalData included.
    if (had && !has)
        releaseLocalData();
    m_flags = flags;
    return !had && has ? allocateLocalData() : kPOk;
}

PResult PRenderInterfaceBound::saveBoundFlags(PFileFormat& file)
{
    const PElementType& bound = PTypes::RENDERINTERFACEBOUND;
    for (int32_t i = 0; i < int32_t(sizeof kBoundFlags / sizeof kBoundFlags[0]); ++i) {
        const bool set = hasFlag(kBoundFlags[i].bit);
        if (set == kBoundFlags[i].byDefault)
            continue;
        const int32_t value = set ? 1 : 0;
        if (const PResult result = file.writeAttribute(bound.attributeId(i), kPValueInt, &value))
            return result;
    }
    const int32_t strategy = int32_t(allocationStrategy());
    return file.writeAttribute(bound.attributeId(kStrategyAttribute), kPValueInt, &strategy);
}

PResult PRenderInterfaceBound::loadBoundFlags(PFileFormat& file)
{
    const PElementType& bound = PTypes::RENDERINTERFACEBOUND;
    uint32_t flags = 0;
    for (int32_t i = 0; i < int32_t(sizeof kBoundFlags / sizeof kBoundFlags[0]); ++i) {
        int32_t value = kBoundFlags[i].byDefault ? 1 : 0;
        file.getAttribute(bound.attributeId(i), &value);
        if (value != 0)
            flags |= kBoundFlags[i].bit;
    }
    int32_t strategy = int32_t(kStrategyDefault);
    file.getAttribute(bound.attributeId(kStrategyAttribute), &strategy);
    // Any other number, such as 64 or -1, becomes 128, which also keeps stray bits out of the
    // flags. With every attribute absent the result is 0x99, the same as kDefaultFlags.
    flags |= isKnownStrategy(uint32_t(strategy)) ? uint32_t(strategy) : kStrategyDefault;
    // A load does not fail on it: local data is made again when it is set.
    (void)setFlags(flags);
    return kPOk;
}

PResult PRenderInterfaceBound::copyBoundFlags(const PRenderInterfaceBound& source)
{
    uint32_t flags = source.m_flags & ~kAllocationStrategyMask;
    // A source strategy of 0 or 64 is not taken over; this object keeps its own. Source 0x59
    // copied onto 0x99 gives 0x19 | 0x80 = 0x99.
    flags |= isKnownStrategy(source.allocationStrategy()) ? source.allocationStrategy() : allocationStrategy();
    return setFlags(flags);
}
