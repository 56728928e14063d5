#pragma once
// A native record kept in storage of its fetch size, as a script's instance
// is: a job slot over it takes the whole fetch size (a kernel's copy step
// copies every byte), so a record smaller than its fetch size needs the
// zero tail behind it.
#include "engine/core/jobs/paFetchSize.h"

#include <cstdint>

namespace tvtest {

template <class C>
struct FetchPadded : C {
    FetchPadded() = default;
    FetchPadded(const C& record) : C(record) {}
    FetchPadded& operator=(const C& record)
    {
        C::operator=(record);
        return *this;
    }

    uint8_t tail[paFetchSizeOf<C>() - sizeof(C)] = {};
};

} // namespace tvtest
