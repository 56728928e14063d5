#pragma once
// The base of every object that has platform copies (the element
// RENDERINTERFACEBOUND): data blocks, index sources, render instances. Per
// render interface it keeps one binding {platform data, interface id, dirty
// word}: the first in the object itself, the others allocated, the newest
// always in place. A change ORs a dirty word into the bindings; the
// interface's next getBoundData hands it to the update operation.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PPlatformData;
class PRenderInterface;
class PRenderInterfaceBound;

// How an object's local data goes back, and where an access is announced.
// The default instance frees with the library's memory and ignores
// accesses.
class PLocalDataAllocator {
public:
    virtual ~PLocalDataAllocator() = default;
    virtual PResult release(PRenderInterfaceBound* owner, void* data);
    virtual PResult access(PRenderInterfaceBound* owner, void* data);

    static PLocalDataAllocator* defaultAllocator();
};

class PRenderInterfaceBound : public PObject {
public:
    static constexpr uint32_t kLocalData = 0x01;
    static constexpr uint32_t kIsRenderTarget = 0x02;
    static constexpr uint32_t kAllocateSystem = 0x04;
    static constexpr uint32_t kPrioritizeRead = 0x08;
    static constexpr uint32_t kAutomaticBind = 0x10;
    static constexpr uint32_t kDiscardLocalAfterBind = 0x20;
    static constexpr uint32_t kAllocationStrategyMask = 0xC0;
    static constexpr uint32_t kStrategyDefault = 128;
    static constexpr uint32_t kStrategyDynamic = 192;
    static constexpr uint32_t kDefaultFlags = kLocalData | kPrioritizeRead | kAutomaticBind | kStrategyDefault;
    // Dirty words: bits 4-31 always, bit 0 for contents, bit 1 for size.
    static constexpr uint32_t kDirtyAlways = 0xFFFFFFF0u;
    static constexpr uint32_t kDirtyContents = 1;
    static constexpr uint32_t kDirtySize = 2;

    struct Binding {
        Binding* next;
        PPlatformData* data;
        uint32_t interfaceId; // 0: a free in-place binding
        uint32_t dirty;
    };

    static const PElementType* staticType();
    const PElementType* getType() const override;
    // Frees the allocated bindings; the derived destructor has released the
    // platform data.
    ~PRenderInterfaceBound() override;

    // The platform copy for the interface (null when it cannot be made).
    virtual PPlatformData* createPlatformData(PRenderInterface* renderInterface, void* argument) = 0;
    // The data to keep after the dirty bits were applied.
    virtual PPlatformData* updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data,
                                              void* argument, uint32_t dirty) = 0;
    // Hands the data to the interface's release operation of this kind.
    virtual void releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data) = 0;
    virtual PResult allocateLocalData() { return kPOk; }
    virtual void releaseLocalData() {}

    // Every binding with platform data gets bits 4-31, bit 0 for a contents
    // change and bit 1 for a size change.
    void markDirty(bool contentsChanged, bool sizeChanged);
    // Each binding whose interface still exists has its data released
    // there and is cleared; the others are left as they are.
    void releasePlatformData();
    // Drops the interface's binding without releasing its data.
    void removeBinding(const PRenderInterface* renderInterface);

    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    uint32_t allocationStrategy() const { return m_flags & kAllocationStrategyMask; }
    // Switching localData on allocates local data, off releases it first;
    // the allocation's result is answered.
    PResult setFlags(uint32_t flags);
    PLocalDataAllocator* getAllocator() const { return m_allocator; }
    // Null puts the default back.
    void setAllocator(PLocalDataAllocator* allocator);
    const Binding* firstBinding() const { return &m_binding; }
    const Binding* findBinding(uint32_t interfaceId) const;

    // The library-wide switch that keeps local data an object would drop
    // after binding (discardLocalAfterBind); off.
    static void setKeepLocalData(bool keep);
    static bool keepLocalData();

protected:
    PRenderInterfaceBound(PDatabase* database, const char* id);

    // The flags' attributes: each flag only when it differs from its
    // default, "allocationStrategy" always.
    PResult saveBoundFlags(PFileFormat& file);
    // Absent flags take their defaults; a strategy other than 128 or 192
    // reads as 128. Local data follows the localData flag.
    PResult loadBoundFlags(PFileFormat& file);
    // The source's flags, through setFlags (its allocation's result).
    PResult copyBoundFlags(const PRenderInterfaceBound& source);
    // ORs the word into every binding that holds platform data.
    void orDirty(uint32_t word);

private:
    friend class PRenderInterface;

    Binding* findBinding(uint32_t interfaceId);
    // Drops local data once bound when the object asks for it and the
    // library-wide switch is off.
    void discardLocalAfterBind();

    Binding m_binding{nullptr, nullptr, 0, ~0u};
    uint32_t m_flags = kDefaultFlags;
    PLocalDataAllocator* m_allocator;
};
