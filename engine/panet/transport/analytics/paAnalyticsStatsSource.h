#pragma once
// A source of statistics rows for analytics (the network's traffic totals).
// A receiver hands it a row factory; the source asks for one row per record
// it reports and fills it before asking for the next (a new row may move the
// earlier ones).
class paAnalyticsRow;

// Appends a new empty row to the rows `user` stands for and returns it.
using paAnalyticsRowFactory = paAnalyticsRow* (*)(void* user);

class paAnalyticsStatsSource {
public:
    virtual ~paAnalyticsStatsSource() = default;
    virtual void report(paAnalyticsRowFactory newRow, void* user) = 0;
};
