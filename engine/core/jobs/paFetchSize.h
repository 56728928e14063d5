#pragma once
// The fetch size of a record type: the bytes one record takes in a job's
// buffers, which its class answers through getFetchSize and its kernels
// check. A plain record's is its size rounded up to a multiple of 16; a
// record whose layout fixes another (its own size, kernels taking exactly
// its bytes) states it as C::kFetchSize. Every script-made instance of a
// class bound with the builder's fetchSize() is stored in at least this
// many bytes, so a job slot over one never reaches past it; native code
// handing a record to a job keeps it in storage of this size too.
#include <cstddef>
#include <cstdint>

template <class C>
constexpr int32_t paFetchSizeOf()
{
    if constexpr (requires { C::kFetchSize; })
        return C::kFetchSize;
    else
        return int32_t((sizeof(C) + 15) & ~size_t(15));
}
