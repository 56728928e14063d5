#pragma once
// Developers' memory readouts: the Lua class "CMemory" (the memory system's
// checkpoints, tags, dumps and sizes, as functions on the class) and three
// on-screen readouts drawn every frame at the right of the screen: the
// memory display ("memoryhud": free, largest block, segments, checkpoint,
// the listed heaps, the immediate buffer's peak vertices), the interned
// string count ("stringhud") and the Lua bridge's reference counts
// ("luahud"). The figures are read without locks: momentary values.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CFont;
class CFontRenderer;
class paHeap;

// A text's width in 1280-wide virtual units.
using paTextWidthFn = float (*)(CFontRenderer* fonts, const char* text, CFont* font, float scale);

class paMemoryDisplay {
public:
    // Screen fractions.
    static constexpr float kColumnX = 1140.0f / 1280.0f;
    static constexpr float kRowStep = 20.0f / 720.0f;
    static constexpr float kFirstRowY = 550.0f / 720.0f;
    static constexpr float kLabelGap = 4.0f / 1280.0f;

    struct Figures {
        int64_t freeBytes = 0; // arena size less committed size
        int64_t largestBytes = 0;
        int64_t segmentBytes = 0;
        uint32_t checkpoint = 0;
        int32_t peakVertices = 0;
    };

    // "all": every heap in the memory system's order; else a comma-separated
    // list of heap names, those that name no heap left out.
    explicit paMemoryDisplay(const char* heaps);
    int32_t getHeapCount() const { return m_heaps.getCount(); }
    paHeap* getHeap(int32_t index) const { return m_heaps[index]; }

    // The memory system's figures now; the peak vertex count is the caller's.
    static Figures currentFigures(int32_t peakVertices);
    // (bytes + 1023) / 1024, truncating toward zero.
    static int64_t kilobytes(int64_t bytes) { return (bytes + 1023) / 1024; }
    void draw(CFontRenderer* fonts, const Figures& figures, paTextWidthFn measure = nullptr) const;

private:
    paGrowArray<paHeap*> m_heaps{-1};
};

// "%d strings hashed" at (1040, 300), with shadow.
void drawStringDisplay(CFontRenderer* fonts, int32_t internedStrings);
// The string pool's count now.
int32_t currentInternedStringCount();

struct paReferenceFigures {
    int32_t peakRefs = 0;
    int32_t refs = 0;
    int32_t peakShared = 0;
    int32_t shared = 0;
};
paReferenceFigures currentReferenceFigures();
// Four rows at y 400 to 460: each number ends 4 units left of x 1140, its
// label starts at 1140.
void drawReferenceDisplay(CFontRenderer* fonts, const paReferenceFigures& figures, paTextWidthFn measure = nullptr);

PA_LUA_CLASS(CMemory, g_CMemoryClassInfo);
extern int32_t g_CMemoryRegistration;
// "CMemory": dumpLeaks, dump, getCheckpoint, setCheckpoint,
// getTagAllocationSum, setTag, getTag, getCommitSize, getHeapSize,
// getLargestAllocatable, getFreeVRAM (always -1).
void luaRegisterCMemory(paLuaTableScope& scope);
