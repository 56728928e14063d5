#include "game/app/developer/paMemoryTools.h"

#include "engine/core/malloc/paHeap.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr float kVirtualWidth = 1280.0f;
constexpr float kVirtualHeight = 720.0f;
constexpr float kOutlineX = 0.001f;
constexpr float kOutlineY = 0.00125f;

CFont* defaultFont(CFontRenderer* fonts)
{
    return fonts ? fonts->getDefaultFont() : nullptr;
}

// White over a black outline of four offset copies, at screen fractions.
void drawOutlined(CFontRenderer* fonts, float x, float y, const char* text)
{
    const vec4 black(0.0f, 0.0f, 0.0f, 1.0f);
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    CFont* font = defaultFont(fonts);
    const float offsets[4][2] = {{-kOutlineX, -kOutlineY}, {kOutlineX, -kOutlineY}, {-kOutlineX, kOutlineY},
                                 {kOutlineX, kOutlineY}};
    for (const auto& offset : offsets)
        drawTextVirtualScreen(fonts, (x + offset[0]) * kVirtualWidth, (y + offset[1]) * kVirtualHeight, text, black,
                              font, 1.0f, false);
    drawTextVirtualScreen(fonts, x * kVirtualWidth, y * kVirtualHeight, text, white, font, 1.0f, false);
}

void formatThousands(char* out, size_t capacity, int64_t value)
{
    char storage[32];
    paFixedString text;
    text.init(storage, int32_t(sizeof storage) - 1);
    const int32_t clamped = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
    formatIntWithThousands(text, clamped);
    snprintf(out, capacity, "%s", text.c_str());
}

// A value ending at the column and its label just right of it.
void drawRow(CFontRenderer* fonts, paTextWidthFn measure, float y, const char* value, const char* label)
{
    const float width = measure(fonts, value, defaultFont(fonts), 1.0f) / kVirtualWidth;
    drawOutlined(fonts, paMemoryDisplay::kColumnX - width, y, value);
    drawOutlined(fonts, paMemoryDisplay::kColumnX + paMemoryDisplay::kLabelGap, y, label);
}

} // namespace

paMemoryDisplay::paMemoryDisplay(const char* heaps)
{
    if (!heaps)
        return;
    if (strcmp(heaps, "all") == 0) {
        for (int32_t i = 0; i < CMemory::getHeapCount(); ++i)
            if (paHeap** slot = m_heaps.pushBack())
                *slot = CMemory::getHeap(i);
        return;
    }
    for (const char* name = heaps; *name;) {
        const char* comma = strchr(name, ',');
        const size_t length = comma ? size_t(comma - name) : strlen(name);
        char buffer[64];
        if (length < sizeof buffer) {
            memcpy(buffer, name, length);
            buffer[length] = 0;
            if (paHeap* heap = CMemory::findHeap(buffer))
                if (paHeap** slot = m_heaps.pushBack())
                    *slot = heap;
        }
        name += length;
        if (*name == ',')
            ++name;
    }
}

paMemoryDisplay::Figures paMemoryDisplay::currentFigures(int32_t peakVertices)
{
    Figures figures;
    figures.freeBytes = int64_t(CMemory::getHeapSize()) - CMemory::getCommitSize();
    figures.largestBytes = CMemory::getLargestAllocatable();
    figures.segmentBytes = CMemory::getSegmentBytes();
    figures.checkpoint = CMemory::getCheckpoint();
    figures.peakVertices = peakVertices;
    return figures;
}

void paMemoryDisplay::draw(CFontRenderer* fonts, const Figures& figures, paTextWidthFn measure) const
{
    if (!measure)
        measure = &measureTextWidthVirtual;
    char value[32];
    formatThousands(value, sizeof value, kilobytes(figures.freeBytes));
    drawRow(fonts, measure, kFirstRowY, value, "free");
    formatThousands(value, sizeof value, kilobytes(figures.largestBytes));
    drawRow(fonts, measure, kFirstRowY + kRowStep, value, "blk");
    formatThousands(value, sizeof value, kilobytes(figures.segmentBytes));
    drawRow(fonts, measure, kFirstRowY + 2 * kRowStep, value, "seg");
    snprintf(value, sizeof value, "%u", figures.checkpoint);
    drawRow(fonts, measure, kFirstRowY + 3 * kRowStep, value, "chkpt");
    // The heaps above, one empty row between the last and "free".
    const int32_t n = m_heaps.getCount();
    for (int32_t i = 0; i < n; ++i) {
        formatThousands(value, sizeof value, kilobytes(m_heaps[i]->getUsedBytes()));
        drawRow(fonts, measure, kFirstRowY - float(n + 1 - i) * kRowStep, value, m_heaps[i]->getName());
    }
    formatThousands(value, sizeof value, figures.peakVertices);
    drawRow(fonts, measure, kFirstRowY + 5 * kRowStep, value, "peak verts");
}

void drawStringDisplay(CFontRenderer* fonts, int32_t internedStrings)
{
    char text[48];
    snprintf(text, sizeof text, "%d strings hashed", internedStrings);
    drawTextVirtualScreen(fonts, 1040.0f, 300.0f, text, vec4(1.0f, 1.0f, 1.0f, 1.0f), defaultFont(fonts), 1.0f, true);
}

int32_t currentInternedStringCount()
{
    return paStringPool::instance()->getRecordCount();
}

paReferenceFigures currentReferenceFigures()
{
    return {luaRefSlotsPeak(), luaRefSlotsInUse(), luaSharedSlotsPeak(), luaSharedSlotsInUse()};
}

void drawReferenceDisplay(CFontRenderer* fonts, const paReferenceFigures& figures, paTextWidthFn measure)
{
    if (!measure)
        measure = &measureTextWidthVirtual;
    constexpr float kLabelX = 1140.0f;
    const struct {
        float y;
        const char* label;
        int32_t number;
    } rows[] = {{400.0f, "max ref", figures.peakRefs},
                {420.0f, "ref", figures.refs},
                {440.0f, "max shared", figures.peakShared},
                {460.0f, "shared", figures.shared}};
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    CFont* font = defaultFont(fonts);
    for (const auto& row : rows) {
        char number[16];
        snprintf(number, sizeof number, "%d", row.number);
        const float width = measure(fonts, number, font, 1.0f);
        drawTextVirtualScreen(fonts, kLabelX - 4.0f - width, row.y, number, white, font, 1.0f, true);
        drawTextVirtualScreen(fonts, kLabelX, row.y, row.label, white, font, 1.0f, true);
    }
}

// ---------------------------------------------------------------- Lua class "CMemory"

paLuaClassInfo g_CMemoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMemory, g_CMemoryRegistration);

namespace {

// Checkpoints are whatever integers the script passes; the memory system
// reads them as unsigned.
bool memoryLuaDumpLeaks(int32_t first, int32_t last)
{
    return CMemory::dumpLeaks(uint32_t(first), uint32_t(last));
}

bool memoryLuaDump(const char* heap, const char* file, int32_t first, int32_t last)
{
    return CMemory::dump(heap, file, uint32_t(first), uint32_t(last));
}

int32_t memoryLuaGetCheckpoint()
{
    return int32_t(CMemory::getCheckpoint());
}

int32_t memoryLuaSetCheckpoint()
{
    return int32_t(CMemory::setCheckpoint());
}

int32_t memoryLuaTagSum(const char* tag, const char* second)
{
    return CMemory::getTagAllocationSum(tag, second);
}

void memoryLuaSetTag(const char* text)
{
    CMemory::setTag(text);
}

// No tag is the empty text.
const char* memoryLuaGetTag()
{
    const char* tag = CMemory::getTag();
    return tag ? tag : "";
}

int32_t memoryLuaFreeVram()
{
    return -1;
}

} // namespace

void luaRegisterCMemory(paLuaTableScope& scope)
{
    luaBeginClass<CMemory>(scope, "CMemory")
        .function("dumpLeaks", &memoryLuaDumpLeaks)
        .function("dump", &memoryLuaDump)
        .function("getCheckpoint", &memoryLuaGetCheckpoint)
        .function("setCheckpoint", &memoryLuaSetCheckpoint)
        .function("getTagAllocationSum", &memoryLuaTagSum)
        .function("setTag", &memoryLuaSetTag)
        .function("getTag", &memoryLuaGetTag)
        .function("getCommitSize", &CMemory::getCommitSize)
        .function("getHeapSize", &CMemory::getHeapSize)
        .function("getLargestAllocatable", &CMemory::getLargestAllocatable)
        .function("getFreeVRAM", &memoryLuaFreeVram);
}
