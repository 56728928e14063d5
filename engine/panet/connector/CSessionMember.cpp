#include "engine/panet/connector/CSessionMember.h"

#include "engine/core/text/paFixedText.h"
#include "platform/sys/sysinfo.h"

CSessionMember makeLanSessionMember()
{
    CSessionMember member;
    char computer[64];
    plat::computerName(computer, int(sizeof computer));
    writeFixedText(member.name, computer);
    return member;
}
