#pragma once
// Binding helper: a property of a value block embedded in a record reads as
// a view of the block (writes through it change the record) and is assigned
// by copying a whole block in. The view keeps the record's Lua value (the
// getter's self, at index 1) alive through its environment; a record in a
// game state takes its views with it when its block moves. Included only by
// binding source files, after paLuaBind.h.
template <class B>
struct paBlockView {
    B* block;
};

// Pushes a view of the block whose environment keeps the value at index 1
// alive; returns 1.
template <class B>
int luaPushBlockView(lua_State* L, B* block)
{
    luaPushObjectPointer(L, paLuaClassOf<B>::info(), block);
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return 1;
}

template <class B>
struct paLuaDetail::Arg<paBlockView<B>> : paLuaDetail::ArgBase<paBlockView<B>> {
    static int push(lua_State* L, paBlockView<B> view) { return luaPushBlockView(L, view.block); }
};

template <class R, class B, B R::*M>
paBlockView<B> getBlockView(R& record)
{
    return {&(record.*M)};
}

template <class R, class B, B R::*M>
void setBlockCopy(R& record, const B& block)
{
    record.*M = block;
}

// builder PA_BLOCK_PROPERTY(Record, member, BlockClass)
#define PA_BLOCK_PROPERTY(R, name, B) \
    .property(#name, &getBlockView<R, B, &R::name>, &setBlockCopy<R, B, &R::name>)
