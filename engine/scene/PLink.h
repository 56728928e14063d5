#pragma once
// Links between objects. A link holder wraps one pointer field of an object
// for loading, saving and copying; a clone context decides where a copy's
// links point. Requests for links that cannot be set at once, and their
// resolution, are installed by the link resolver (setLinkService).
#include "engine/scene/PResult.h"

class PDatabase;
class PElementType;
class PObject;
struct PLinkRequest;
struct PCloneLinkRequest;

class PLink {
public:
    explicit PLink(PObject** field) : m_field(field) {}
    virtual ~PLink() = default;

    virtual void setTarget(PObject* target) { *m_field = target; }
    virtual PObject* getTarget() const { return *m_field; }
    // What the target must be a kind of; the base takes any object.
    virtual const PElementType* targetType() const;
    virtual bool matches(const PLink& other) const
    {
        return targetType() == other.targetType() && m_field == other.m_field;
    }
    virtual PLinkRequest* createRequest(PObject*, const char*) { return nullptr; }
    virtual PCloneLinkRequest* createCloneRequest(PObject*, PObject*) { return nullptr; }
    PObject** targetField() const { return m_field; }

private:
    PObject** m_field;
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

// The link resolver's entry points. Until one is installed a text can only
// clear a link (empty) or name an object already in the holder's database
// ("#id"); anything else answers 24.
struct PLinkService {
    // Sets the link from the text now, or leaves a request for it.
    PResult (*request)(PObject* holder, PLink& link, const char* text);
    // Withdraws the pending requests that would set the holder's link.
    void (*cancel)(PObject* holder, const PLink& link);
    // Deletes the requests held by the database's objects.
    void (*releaseDatabase)(PDatabase* database);
    // At the library's shutdown: every request and database request.
    void (*releaseAll)();
};
void setLinkService(const PLinkService& service);
const PLinkService& linkService();
