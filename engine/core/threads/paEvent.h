#pragma once
// Events that threads hand work to each other with.

namespace plat {
class Event;
}

// An auto-reset event, for one waiter per hand-off.
class paEvent {
public:
    paEvent() = default;
    ~paEvent() { destroy(); }
    paEvent(const paEvent&) = delete;
    paEvent& operator=(const paEvent&) = delete;

    // Not signalled at creation. An event the system refuses is a fatal stop.
    void create();
    // Waits without limit; the signal is consumed.
    void wait();
    void signal();
    void destroy();
    bool isCreated() const { return m_cell != nullptr; }

private:
    plat::Event* m_cell = nullptr;
};
