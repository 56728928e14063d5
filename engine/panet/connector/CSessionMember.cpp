/*
 * Fills the record the local player brings into a session, taking the name from the computer or
 * from Steam.
 */
#include "engine/panet/connector/CSessionMember.h"

#include "engine/core/text/paFixedText.h"
#include "platform/steam/services.h"
#include "platform/sys/sysinfo.h"

CSessionMember makeLanSessionMember()
{
    CSessionMember member;
    char computer[64];
    plat::computerName(computer, int(sizeof computer));
    writeFixedText(member.name, computer);
    return member;
}

CSessionMember makeSteamSessionMember()
{
    CSessionMember member;
    plat::steam::Friends* friends = plat::steam::friends();
    // Without the friends interface the name is empty, but a member is still made.
    writeFixedText(member.name, friends ? friends->personaName() : "");
    member.userId = UserId::forLocalUser(0, true);
    return member;
}
