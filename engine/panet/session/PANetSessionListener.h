#pragma once
// What sessions report to: member joins and departures, the loss of the
// session, and listener messages. A listener sits on at most one session's
// list (PANetSessionListenerList) through the link it carries; destroying
// either side unlinks it, so no session ever holds a listener that moved on
// or went.
#include <cstdint>

class paString;
class PANetSession;
class PANetSessionListenerList;

// Why a session was lost (onSessionControlLost).
enum ESessionControlLostReason : int32_t {
    kSessionSignOut = 0,
    kSessionSystemError = 1,
    kSessionRoomDestroyed = 2,
    kSessionFinalising = 3,
};
// "SignOut", "SystemError", "RoomDestroyed", "Finalising", and "UnknownError"
// for any other reason; interned once, on first use.
const paString& sessionControlLostReasonText(int32_t reason);

class PANetSessionListener {
public:
    PANetSessionListener() = default;
    PANetSessionListener(const PANetSessionListener&) = delete;
    PANetSessionListener& operator=(const PANetSessionListener&) = delete;
    // ORDER: listener slots, the destructor first. Destroying a listener
    // takes it off the list it is on.
    virtual ~PANetSessionListener();
    virtual void onMemberJoined(PANetSession* session, int32_t member) = 0;
    virtual void onMemberLeft(PANetSession* session, int32_t member) = 0;
    virtual void onSessionControlLost(PANetSession* session, int32_t reason) = 0;
    virtual void onListenerMessage(const void* data, int32_t length, int32_t fromMember) = 0;

    // The list holding it, or null.
    const PANetSessionListenerList* listedOn() const { return m_list; }
    // Takes it off its list, if any.
    void unlinkListener();

private:
    friend class PANetSessionListenerList;
    PANetSessionListener* m_previous = nullptr; // lifetime: the list's links, cleared when either side goes
    PANetSessionListener* m_next = nullptr;     // lifetime: the list's links, cleared when either side goes
    PANetSessionListenerList* m_list = nullptr; // lifetime: the list unlinks its listeners when it goes
};

// A session's listeners in the order they were added. Listeners may be
// added, removed or destroyed from inside a callback that notify runs: the
// walk steps past a listener that leaves, and reaches one added meanwhile.
class PANetSessionListenerList {
public:
    PANetSessionListenerList() = default;
    PANetSessionListenerList(const PANetSessionListenerList&) = delete;
    PANetSessionListenerList& operator=(const PANetSessionListenerList&) = delete;
    ~PANetSessionListenerList() { clear(); }

    // Appends it, taking it off any other list first (it stays in place
    // when it is already on this one).
    void add(PANetSessionListener* listener);
    // Takes it off when it is on this list; anything else is left alone.
    void remove(PANetSessionListener* listener);
    // Unlinks every listener.
    void clear();
    bool contains(const PANetSessionListener* listener) const { return listener && listener->m_list == this; }
    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Calls f(listener) for each listener in order.
    template <class F>
    void notify(F&& f)
    {
        Walk walk{m_first, m_walks};
        m_walks = &walk;
        while (PANetSessionListener* l = walk.next) {
            walk.next = l->m_next;
            f(l);
        }
        m_walks = walk.outer;
    }

private:
    // A walk under way (walks nest when a callback notifies again): the
    // listener it visits next, moved on when that one leaves.
    struct Walk {
        PANetSessionListener* next;
        Walk* outer;
    };

    PANetSessionListener* m_first = nullptr;
    PANetSessionListener* m_last = nullptr;
    Walk* m_walks = nullptr;
    int32_t m_count = 0;
};
