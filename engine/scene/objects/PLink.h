#pragma once
// Links between objects. A link holder wraps one pointer field of an object
// for loading, saving and copying (one holder class per kind of target); a
// text that cannot set a link at once becomes a request that
// PDatabase::resolveAllLinks settles later, loading the scene file it names
// when needed. A clone context decides where a copy's links point.
//
// Links into another database are counted on that database, which refuses
// to be destroyed while any remain (a link is a plain pointer).
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PIntrusiveTree.h"
#include "engine/scene/types/PResult.h"

#include <cstddef>
#include <cstdint>
#include <new>

class PDatabase;
class PElementType;
class PObject;
class PStream;
struct PLinkRequest;
struct PCloneLinkRequest;

class PLink {
public:
    static constexpr size_t kHolderBytes = 32;

    virtual ~PLink() = default;
    virtual void setTarget(PObject* target) = 0;
    virtual PObject* getTarget() const = 0;
    // What a target must be a kind of.
    virtual const PElementType* targetType() const = 0;
    virtual bool matches(const PLink& other) const
    {
        return targetType() == other.targetType() && targetField() == other.targetField();
    }
    // A request (or clone request) holding a copy of this holder; null
    // without memory.
    virtual PLinkRequest* createRequest(PObject* holder, const char* text) const;
    virtual PCloneLinkRequest* createCloneRequest(PObject* holder, PObject* target) const;
    virtual const void* targetField() const = 0;
    // Copies this holder into storage of kHolderBytes.
    virtual void copyInto(void* storage) const = 0;
};

// The holder of a T* field; T is PObject or a class derived from it.
template <class T>
class PTypedLink final : public PLink {
public:
    explicit PTypedLink(T** field) : m_field(field) {}
    void setTarget(PObject* target) override { *m_field = static_cast<T*>(target); }
    PObject* getTarget() const override { return *m_field; }
    const PElementType* targetType() const override { return T::staticType(); }
    const void* targetField() const override { return m_field; }
    void copyInto(void* storage) const override
    {
        static_assert(sizeof(PTypedLink) <= kHolderBytes);
        new (storage) PTypedLink(*this);
    }

private:
    T** m_field;
};

class PCloneContext {
public:
    virtual ~PCloneContext() = default;
    // Where the copy's link points, given the source's target.
    virtual PResult cloneLink(PLink& copyLink, PObject* copy, PObject* sourceTarget) = 0;
    virtual PResult recordClone(PObject* source, PObject* copy) = 0;
    virtual PObject* findClone(PObject* source, PDatabase* target, PResult* result) = 0;
    virtual bool shouldClone(const PElementType*) const { return false; }
};

// The process-wide plain context: a copy's links point where the source's do.
PCloneContext& plainCloneContext();

// The context of a deep clone: every copy is recorded, and a copy's link to
// a NODE of the source database waits as a clone request until the subtree
// is copied; it then points at that node's copy, or stays on the node when
// it was not copied. With a filter, the kinds it accepts take the NODE
// kinds' place, and a waiting link whose target was not copied with the
// subtree gets a copy made when the requests are settled.
class PTreeCloneContext final : public PCloneContext {
public:
    using Filter = bool (*)(const PElementType* type, void* user);
    PTreeCloneContext(PDatabase* source, PDatabase* target);
    PTreeCloneContext(PDatabase* source, PDatabase* target, Filter filter, void* user);
    ~PTreeCloneContext() override;
    PTreeCloneContext(const PTreeCloneContext&) = delete;
    PTreeCloneContext& operator=(const PTreeCloneContext&) = delete;

    PResult cloneLink(PLink& copyLink, PObject* copy, PObject* sourceTarget) override;
    PResult recordClone(PObject* source, PObject* copy) override;
    // The recorded copy, or a new clone made through this context.
    PObject* findClone(PObject* source, PDatabase* target, PResult* result) override;
    bool shouldClone(const PElementType* type) const override;

    // Deactivates, settles the clone requests and tells every copy that its
    // links resolved; the first failure.
    PResult finish();
    PObject* recorded(const PObject* source) const;
    // Every source and its copy, in the order the copies were made.
    void forEachRecord(void (*visit)(PObject* source, PObject* copy, void* user), void* user) const;

private:
    struct Record;
    bool waitsForCopy(const PObject* sourceTarget) const;

    PCountingBlockPool m_records;
    PIntrusiveTree m_tree; // records by source address
    PCloneLinkRequest* m_requests = nullptr;
    Record* m_first = nullptr; // in the order made
    Record* m_last = nullptr;
    PDatabase* m_source;
    PDatabase* m_target;
    Filter m_filter = nullptr;
    void* m_filterUser = nullptr;
    bool m_active = true;
};

// A deep clone of the object through a tree context (target null: the
// source's database).
PObject* cloneTree(PObject* source, PDatabase* target, PResult* result);

// Sets the link from the text now, or leaves a request for it: 1 for a null
// holder or text, 0 and nothing else for an empty text, 13 without memory.
PResult requestLink(PObject* holder, const char* text, PLink& link);
// Sets the target (counting links between databases); 1 for a null holder.
PResult setLink(PLink& link, PObject* holder, PObject* target);
// setLink without a context, else as the clone context decides.
PResult linkThrough(PObject* holder, PLink& link, PObject* target, PCloneContext* context);
// Clears the link and withdraws the first pending request that would set it.
PResult cancelLinks(PObject* holder, PLink& link);
PResult copyLinkTarget(const PLink& from, PLink& to);
// Moves the holder's link from one field to another: the target, and every
// request that would set the first field then sets the second.
PResult moveLink(PObject* holder, PLink& from, PLink& to);
// The text of the request that would set the link; 19 when there is none.
PResult linkText(const PLink& link, const char** text);
// Whether the link has a target or a request that would set one (what a
// save of an optional link writes).
bool linkIsSet(const PLink& link);
// Resolves one text now: 5 for an unknown id, 10 for a file that does not
// open or a path that leaves the data root, 20 for a target of another kind.
PResult resolveLink(PObject* holder, const char* text, PLink& link);
// Calls the visitor with each registered object until it answers false.
void forEachObject(PDatabase* database, bool (*visitor)(PObject* object, void* user), void* user);

// A stream for a data file named by a link text or database name: "file:"
// or "game:" and a path below the data root, or a relative path looked for
// under the search directories (PDataSearch). Absolute paths, "..", drive
// letters, other prefixes and files not found give null with 10. Flag bit
// 0 reads; bit 1 opens without a wrapping handler.
PStream* openDataFile(const char* text, uint32_t flags, PDatabase* requester, PResult* result);

// The library's three lists of directories for data files named without a
// source: the third list is searched, then the second; the first is kept
// but never searched. Empty at start-up (the engine adds none) and emptied
// at shut-down.
class PDataSearch {
public:
    static constexpr int32_t kListCount = 3;
    // Appends "file:" or "game:" with an optional folder below the data
    // root: 1 for null, 3 for a list outside 0-2, 10 for any other path, 13
    // without memory.
    static PResult add(int32_t list, const char* directory);
    static int32_t count(int32_t list);
    static void clear();
};
void deleteStream(PStream* stream);

// Stream handlers: the first whose prefix begins the directory opens.
struct PStreamHandler {
    const char* prefix;
    PStreamHandler* next;
    PStream* (*open)(const char* name, const char* directory, uint32_t flags);
    PStream* (*wrap)(PStream* stream);
};
void registerStreamHandler(PStreamHandler* handler);
void unregisterStreamHandler(PStreamHandler* handler);
PStream* openStream(const char* name, const char* directory, uint32_t flags);
PStream* openStreamWrapped(const char* name, const char* directory, uint32_t flags);

// The library's link machinery: the link pools start early in the library's
// start-up, the stream handlers last, and both stop at shut-down.
PResult startLinkPools();
void stopLinkPools();
PResult startStreamHandlers();
void stopStreamHandlers();
// Deletes the requests held by a database's objects.
void releaseLinkRequestsOf(PDatabase* database);
// Every request; the semaphore closes.
void releaseAllLinkRequests();

using PObjectLink = PTypedLink<PObject>;
