#pragma once
// Property getters the event and system reports share: a field of the kit's
// record the report copied, and the first wave bank record copied with it.
// Included only by the reports' binding sources.
#include "engine/luabind/paLuaMarshal.h"
#include "engine/sound/report/CFmodWaveBankInfo.h"

template <auto M, class Report>
auto soundReportField(const Report& report)
{
    return report.info.*M;
}

// nil when the kit was given no room for wave bank records.
template <class Report>
paLuaOptional<CFmodWaveBankInfo> soundReportFirstWaveBank(const Report& report)
{
    return {report.firstWaveBank, report.hasWaveBank};
}
