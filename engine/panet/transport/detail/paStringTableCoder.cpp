#include "engine/panet/transport/detail/paStringTableCoder.h"

#include "engine/core/text/paString.h"
#include "engine/panet/transport/paNetworkStringTable.h"

void paStringTableCoder::codeString(paString* string, const paString* /*category*/)
{
    if (mode() == kModeWrite)
        m_table->writeString(*string, *m_inner);
    else
        *string = m_table->readString(*m_inner);
}
