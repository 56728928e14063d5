#pragma once
// Binding helpers of the per-attribute records: one property per attribute,
// under the attribute's name, reading and writing element `index` of the
// record's `values`. Included only by binding source files, after
// paLuaBind.h.
#include "game/players/attributes/paPlayerAttributeList.h"

template <class C, int I>
float getAttributeFloat(const C& record)
{
    return record.values[I];
}
template <class C, int I>
void setAttributeFloat(C& record, float value)
{
    record.values[I] = value;
}

// builder TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY) with `Record`
// naming the class in scope.
#define TV_ATTRIBUTE_FLOAT_PROPERTY(name, index) \
    .property(#name, &getAttributeFloat<Record, index>, &setAttributeFloat<Record, index>)
