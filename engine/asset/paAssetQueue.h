#pragma once
// One of an asset manager's two stage queues ("Finalize", "Binding"): a
// current list that a pass takes assets from and a waiting list that new and
// retried assets join. A pass swaps the lists once, at its start, so it
// visits each queued asset at most once. The links live in the assets; the
// owner holds its lock around every call except getCount.
#include <cstdint>

class CAssetBase;

class paAssetQueue {
public:
    explicit paAssetQueue(const char* name) : m_name(name) {}
    paAssetQueue(const paAssetQueue&) = delete;
    paAssetQueue& operator=(const paAssetQueue&) = delete;

    // A new asset for the queue: it joins the waiting list and counts.
    void add(CAssetBase* asset);
    // An asset taken this pass goes back to wait for the next one.
    void retry(CAssetBase* asset);
    // An asset taken this pass has left the queue for good; the count
    // never goes below 0.
    void countDown();

    // Starts a pass: an empty current list takes the waiting one. False when
    // both are empty (the count is then 0).
    bool beginPass();
    // Unlinks the first asset of the current list; null at the pass's end.
    CAssetBase* take();

    int32_t getCount() const { return m_count; }
    bool isEmpty() const { return !m_current.first && !m_waiting.first; }
    const char* getName() const { return m_name; }

private:
    // Lists point into themselves: they are never copied.
    struct List {
        List() = default;
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        CAssetBase* first = nullptr;
        CAssetBase** end = &first; // the last asset's link, or first
    };
    static void append(List& list, CAssetBase* asset);

    List m_current;
    List m_waiting;
    volatile int32_t m_count = 0;
    const char* m_name;
};
