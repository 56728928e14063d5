// The developers' memory readouts as the text they draw: the memory
// display's rows and outline, the heap list, the string count and the
// right-aligned reference counts.
#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "game/app/developer/paMemoryTools.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::ui::RecordedText;
using tvtest::ui::RecordingTextSink;

// Ten virtual units a character.
float tenPerChar(CFontRenderer*, const char* text, CFont*, float)
{
    // Font and scale are ignored, which lets expected positions be worked out by hand: "1,234,567"
    // has 9 characters and is 90 units wide.
    return 10.0f * float(std::string(text).size());
}

// Keeps the front texts in drawing order. The outline copies are black, so their colour.x is 0 and
// they drop out together with the flush entries.
std::vector<RecordedText> white(const RecordingTextSink& sink)
{
    std::vector<RecordedText> out;
    for (const RecordedText& e : sink.entries)
        if (!e.flush && e.colour.x == 1.0f)
            out.push_back(e);
    return out;
}

// Returns the first match, or null. The pointer goes into the caller's vector, so it holds only
// while that vector is alive and unchanged.
const RecordedText* find(const std::vector<RecordedText>& texts, const std::string& text)
{
    for (const RecordedText& e : texts)
        if (e.text == text)
            return &e;
    return nullptr;
}

TEST(MemoryTools, MemoryDisplayRows)
{
    paMemoryDisplay display("all");
    ASSERT_EQ(display.getHeapCount(), CMemory::getHeapCount());
    const int32_t n = display.getHeapCount();
    paMemoryDisplay::Figures figures;
    figures.freeBytes = -1500; // truncates toward zero: 0
    figures.largestBytes = 2048;
    // An exact multiple of 1024, so the row must show 1,234,567 with no rounding involved.
    figures.segmentBytes = 1234567 * 1024ll;
    figures.checkpoint = 7;
    // A plain count: it is grouped with commas but not divided into kilobytes.
    figures.peakVertices = 12345;
    RecordingTextSink sink;
    display.draw(nullptr, figures, &tenPerChar);

    const auto texts = white(sink);
    // Five figure rows and one row for each of the n heaps, every row being a value and a label.
    ASSERT_EQ(texts.size(), size_t(2 * (5 + n)));
    struct Row {
        const char* value;
        const char* label;
        float y;
    };
    // Rows are 20 units apart. Nothing is expected at 630, which leaves a gap before the peak at
    // 650.
    for (const Row& row : {Row{"0", "free", 550}, Row{"2", "blk", 570}, Row{"1,234,567", "seg", 590},
                           Row{"7", "chkpt", 610}, Row{"12,345", "peak verts", 650}}) {
        const RecordedText* value = find(texts, row.value);
        const RecordedText* label = find(texts, row.label);
        ASSERT_NE(value, nullptr) << row.value;
        ASSERT_NE(label, nullptr) << row.label;
        EXPECT_NEAR(value->y, row.y, 0.01f) << row.label;
        EXPECT_NEAR(label->y, row.y, 0.01f) << row.label;
        // The value ends at the column; the label starts 4 units right of it.
        EXPECT_NEAR(value->x + tenPerChar(nullptr, row.value, nullptr, 1.0f), 1140.0f, 0.01f) << row.label;
        EXPECT_NEAR(label->x, 1144.0f, 0.01f) << row.label;
        EXPECT_EQ(label->scale, 1.0f);
        EXPECT_FALSE(label->shadow);
    }
    // The heaps above "free", one empty row between.
    for (int32_t i = 0; i < n; ++i) {
        // The last heap, i = n - 1, sits at 550 - 2 * 20 = 510, which leaves 530 empty. Earlier
        // heaps go up from there in steps of 20.
        const RecordedText* label = find(texts, display.getHeap(i)->getName());
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->y, 550.0f - float(n + 1 - i) * 20.0f, 0.01f);
    }
    // Every text has four black copies first, offset by the outline.
    ASSERT_EQ(sink.entries.size(), texts.size() * 5);
    // Entries come in groups of five, the front text last. The size check above keeps i + 4 inside
    // the list.
    for (size_t i = 0; i < sink.entries.size(); i += 5) {
        const RecordedText& front = sink.entries[i + 4];
        EXPECT_EQ(front.colour.x, 1.0f);
        for (size_t k = 0; k < 4; ++k) {
            const RecordedText& back = sink.entries[i + k];
            EXPECT_EQ(back.colour.x, 0.0f);
            EXPECT_EQ(back.colour.w, 1.0f);
            EXPECT_EQ(back.text, front.text);
            // Only the size of the shift is compared, so a copy may lie on either side of the
            // front text, but it must be moved on both axes.
            EXPECT_NEAR(std::abs(back.x - front.x), 1.28f, 0.001f);
            EXPECT_NEAR(std::abs(back.y - front.y), 0.9f, 0.001f);
        }
    }
}

TEST(MemoryTools, HeapListSkipsUnknownNames)
{
    // The test borrows the name of heap 0, so at least one heap has to exist.
    ASSERT_GT(CMemory::getHeapCount(), 0);
    const std::string known = CMemory::getHeap(0)->getName();
    // The unknown name and the empty fields after the trailing commas must be dropped without
    // leaving holes, so the known heap ends up at index 0.
    paMemoryDisplay display(("nosuchheap," + known + ",,").c_str());
    ASSERT_EQ(display.getHeapCount(), 1);
    EXPECT_STREQ(display.getHeap(0)->getName(), known.c_str());
    EXPECT_EQ(paMemoryDisplay(nullptr).getHeapCount(), 0);
    // Positive sizes round up, so 1 byte shows as 1 and 1025 bytes as 2, while an exact 1024 stays
    // 1. Negative sizes truncate toward zero: -1500 / 1024 is about -1.46 and gives 0.
    EXPECT_EQ(paMemoryDisplay::kilobytes(-1500), 0);
    EXPECT_EQ(paMemoryDisplay::kilobytes(1), 1);
    EXPECT_EQ(paMemoryDisplay::kilobytes(1024), 1);
    EXPECT_EQ(paMemoryDisplay::kilobytes(1025), 2);
}

TEST(MemoryTools, StringAndReferenceDisplays)
{
    RecordingTextSink sink;
    drawStringDisplay(nullptr, 4321);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, "4321 strings hashed");
    EXPECT_EQ(sink.entries[0].x, 1040.0f);
    EXPECT_EQ(sink.entries[0].y, 300.0f);
    EXPECT_TRUE(sink.entries[0].shadow);

    // Emptied so that the indexes below count from the first reference row.
    sink.entries.clear();
    // The figures are given in the order of the rows drawn: max ref, ref, max shared, shared. Four
    // rows of two texts make eight entries, as these texts have a shadow flag and no outline
    // copies.
    drawReferenceDisplay(nullptr, paReferenceFigures{12345, 7, 300, 0}, &tenPerChar);
    ASSERT_EQ(sink.entries.size(), 8u);
    struct Row {
        const char* number;
        const char* label;
        float y;
    };
    const Row rows[] = {{"12345", "max ref", 400}, {"7", "ref", 420}, {"300", "max shared", 440}, {"0", "shared", 460}};
    for (size_t i = 0; i < 4; ++i) {
        const RecordedText& number = sink.entries[2 * i];
        const RecordedText& label = sink.entries[2 * i + 1];
        EXPECT_EQ(number.text, rows[i].number);
        EXPECT_EQ(label.text, rows[i].label);
        EXPECT_EQ(number.y, rows[i].y);
        EXPECT_EQ(label.x, 1140.0f);
        // Numbers end at 1136, 4 units left of the labels. "12345" is 50 units wide and starts at
        // 1086, while "7" starts at 1126.
        EXPECT_NEAR(number.x, 1136.0f - 10.0f * float(strlen(rows[i].number)), 0.001f);
        EXPECT_TRUE(number.shadow);
    }
    // Right-aligned: the longer number starts further left.
    EXPECT_LT(sink.entries[0].x, sink.entries[2].x);
}

} // namespace
