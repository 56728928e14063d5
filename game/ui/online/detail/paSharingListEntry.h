#pragma once
// What the sharing lists' rows share: the place in the service's full
// list, uploader and first author, ratings, and the check of the listed
// name for online use. Made and owned by a list.
#include "engine/core/text/paString.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>
#include <memory>

class CStringVerification;
struct CSharingListing;
struct paSharingCall;

class paSharingListEntry {
public:
    static constexpr uint16_t kNotOnDisc = 0xFFFF;

    paSharingListEntry();
    virtual ~paSharingListEntry();
    paSharingListEntry(const paSharingListEntry&) = delete;
    paSharingListEntry& operator=(const paSharingListEntry&) = delete;

    // The name the service lists, which the name check reads.
    virtual const paString& listedName() const = 0;
    // The entry's service id, which user ratings are keyed by.
    virtual int32_t sharedId() const = 0;

    // Takes the finished downloads of its records; true when a player
    // record arrived.
    virtual bool takeDownloads() = 0;
    // The listed name's check, then the downloaded records' checks.
    void runChecks(paSharingCall& call);
    // Asks for the records not yet held or coming.
    virtual void requestDetails(paSharingCall& call) = 0;
    // Whether a record is held or coming.
    virtual bool holdsOrFetchesRecord() const = 0;

    int32_t indexInList = 0;
    int32_t submittedByUserId = 0;
    paString submittedByUserName;
    UserId submittedByUserNetworkId;
    int32_t originalAuthorId = 0;
    paString originalAuthorName;
    UserId originalAuthorNetworkId;
    float ratingAverage = -1.0f; // stars; -1 none
    float ratingByUser = -1.0f;
    std::unique_ptr<CStringVerification> nameCheck;
    uint8_t nameChecked = 0, nameAccepted = 0;

protected:
    virtual void runRecordChecks(paSharingCall& call) = 0;
    void setListing(const CSharingListing& listing);
    // The first `characters` whole characters of the listed name, "-" and
    // the localised text of `key`: a censored name's form.
    paString censoredName(int32_t characters, const char* key) const;
};
