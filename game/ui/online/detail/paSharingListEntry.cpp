/*
 * Holds what a team row and a player row have in common: the fields copied from a listing, the
 * order of the text checks and the form of a censored name. The listed name is checked first and
 * the derived row's records after it, both against the same paSharingCall.
 */
#include "game/ui/online/detail/paSharingListEntry.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paUtf8.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"
#include "game/ui/online/detail/paSharingDownloads.h"

#include <string>

paSharingListEntry::paSharingListEntry() = default;

// Defined here because the header only declares CStringVerification, and deleting nameCheck needs
// the whole type.
paSharingListEntry::~paSharingListEntry() = default;

void paSharingListEntry::setListing(const CSharingListing& listing)
{
    submittedByUserId = listing.submittedByUserId;
    submittedByUserName = listing.submittedByUserName;
    submittedByUserNetworkId = listing.submittedByUserNetworkId;
    originalAuthorId = listing.originalAuthorId;
    originalAuthorName = listing.originalAuthorName;
    originalAuthorNetworkId = listing.originalAuthorNetworkId;
    ratingAverage = listing.ratingAverage;
    ratingByUser = listing.ratingByUser;
    // A listing already marked as checked makes stepCheck return at once, so no check is started
    // for it.
    nameChecked = listing.nameChecked;
    nameAccepted = listing.nameAccepted;
}

void paSharingListEntry::runChecks(paSharingCall& call)
{
    call.stepCheck(nameCheck, nameChecked, nameAccepted,
                   [this](CStringVerification& strings) { strings.addString(listedName()); });
    runRecordChecks(call);
}

paString paSharingListEntry::censoredName(int32_t characters, const char* key) const
{
    // Whole characters: a service's name may hold any code points.
    const char* text = listedName().c_str();
    // Steps by code point, so no character is cut in two: 3 characters of "Ünited" keep the four
    // bytes of "Üni". A shorter name is kept whole.
    const char* cursor = text;
    for (int32_t i = 0; i < characters && *cursor; ++i)
        utf8NextCodePoint(&cursor);
    std::string shown(text, size_t(cursor - text));
    shown += "-";
    shown += Localise(key);
    return paString::fromChars(shown.data(), int32_t(shown.size()));
}
