/*
 * Checks how the process-wide log passes a formatted line to its sinks, newest first, until one
 * returns false. Recording sinks share one list of names, which shows who was asked and in what
 * order. The log outlives each test, so a test must remove the sinks it added.
 */
#include "engine/core/base/paLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pass flag is the answer given to the log: false ends the offer at this sink.
struct RecordingSink : paLogSink {
    RecordingSink(std::vector<std::string>* order, const char* name, bool pass) : order(order), name(name), pass(pass) {}
    bool write(const char* file, int32_t line, const char* text) override
    {
        order->push_back(name);
        lastText = text;
        lastFile = file;
        lastLine = line;
        return pass;
    }
    std::vector<std::string>* order;
    const char* name;
    bool pass;
    std::string lastText, lastFile;
    int32_t lastLine = 0;
};

TEST(Log, DefaultSinkAloneAcceptsEveryLine)
{
    EXPECT_EQ(paLog::instance()->getSinkCount(), 1);
    EXPECT_TRUE(paLog::instance()->writef("f.cpp", 1, "hello %d", 5));
}

TEST(Log, SinksAreOfferedNewestFirstAndFalseStopsTheOffer)
{
    paLog* log = paLog::instance();
    std::vector<std::string> order;
    RecordingSink older(&order, "older", true);
    RecordingSink stopper(&order, "stopper", false);
    RecordingSink newest(&order, "newest", true);
    log->addSink(&older);
    log->addSink(&stopper);
    log->addSink(&newest);

    EXPECT_FALSE(log->writef("src/a.cpp", 42, "x=%s", "y"));
    // "older" is missing because the stopper, added after it, was asked first and refused.
    EXPECT_EQ(order, (std::vector<std::string>{"newest", "stopper"}));
    EXPECT_EQ(newest.lastText, "x=y");
    EXPECT_EQ(newest.lastFile, "src/a.cpp");
    EXPECT_EQ(newest.lastLine, 42);

    order.clear();
    log->removeSink(&stopper);
    EXPECT_TRUE(log->writef("a", 1, "again"));
    EXPECT_EQ(order, (std::vector<std::string>{"newest", "older"}));

    // Inserting at a position below the top puts the sink under newer ones.
    order.clear();
    // Position 1 is just above the default sink at 0, so the two recording sinks are still asked
    // first.
    log->addSink(&stopper, 1);
    EXPECT_FALSE(log->writef("a", 1, "third")); // only the default sink is hidden
    EXPECT_EQ(order, (std::vector<std::string>{"newest", "older", "stopper"}));

    log->removeSink(&stopper);
    log->removeSink(&newest);
    log->removeSink(&older);
    EXPECT_EQ(log->getSinkCount(), 1);
}

TEST(Log, LongLinesAreCutTo4096Characters)
{
    std::vector<std::string> order;
    RecordingSink sink(&order, "s", true);
    paLog::instance()->addSink(&sink);
    std::string line(5000, 'z');
    paLog::instance()->writef("a", 1, "%s", line.c_str());
    // Removed before the sink goes out of scope, or the log would keep a pointer to a dead local.
    paLog::instance()->removeSink(&sink);
    EXPECT_EQ(sink.lastText, std::string(4096, 'z'));
}

} // namespace
