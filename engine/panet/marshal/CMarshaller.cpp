/*
 * Numbers the registered types and codes objects as a type number followed by a body, so that a
 * reader learns the type from the block. build() has to succeed first: it lays out one entry
 * array, prepares the script types' member coders, hands the numbers out and hashes the names into
 * a fingerprint. C++ objects then go through codeNative() and script tables through
 * codeLuaObject(), both of which pick the coder from the entry the number selects. Writer and
 * reader must hold the same types in the same order, because the number is a plain array position.
 */
#include "engine/panet/marshal/CMarshaller.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paSerialiserObserver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Decoded Lua values allowed per coded byte: no member costs less than a
// bit, except structs without members, which nobody sends by the thousand.
constexpr int64_t kValuesPerByte = 8;

// An entry owns its member coders, so they go while its array still lists them. The entry was made
// by placement new in separately allocated memory, hence the explicit destructor call before the
// free.
void destroyEntry(CMarshallerEntry* entry)
{
    for (paMemberCoder* member : entry->members)
        paDestroyMemberCoder(member);
    entry->~CMarshallerEntry();
    paFree(entry);
}

// FNV-1a over 64 bits.
uint64_t fnvAppend(uint64_t hash, const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

// The callback through which paBuildMemberCoder resolves class names; user is the marshaller being
// built. It can find a class registered later than the one whose member names it, because build()
// adds all entries before building any member.
const CMarshallerEntry* entryOfName(void* user, const paString& name)
{
    const CMarshaller* marshaller = static_cast<const CMarshaller*>(user);
    for (int32_t i = 0; i < marshaller->typeCount(); ++i)
        if (marshaller->entry(i)->name == name)
            return marshaller->entry(i);
    return nullptr;
}

// The "__type" of the value on top, for messages.
void typeNameOf(lua_State* L, char* out, size_t capacity)
{
    paMarshalRawLookup(L, -1, "__type");
    // The text is copied out before the pop, since Lua may collect a string once nothing refers to
    // it.
    snprintf(out, capacity, "%s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "[UNKNOWN TYPE]");
    lua_settop(L, -2);
}

} // namespace

CMarshaller::CMarshaller() = default;

CMarshaller::~CMarshaller() { clear(); }

// Returning false lets a caller record the message and fail in one expression, as in "ok =
// fail(...)". A message longer than m_error is cut off.
bool CMarshaller::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(m_error, sizeof m_error, format, args);
    va_end(args);
    return false;
}

CMarshallerEntry* CMarshaller::addEntry(const paString& name)
{
    // build() refuses more than kCapacity registrations before adding the first, which is why it
    // uses the returned pointer without a null test.
    if (m_typeCount >= kCapacity)
        return nullptr;
    CMarshallerEntry* entry =
        new (paAllocObject(sizeof(CMarshallerEntry), nullptr, "a marshaller entry")) CMarshallerEntry();
    entry->index = m_typeCount;
    entry->name = name;
    m_entries[m_typeCount++] = entry;
    return entry;
}

// Works in stages: gather the registrations, create the entries, map the type keys, build the
// script members and, once nothing can fail any more, publish the numbers. A failure at any stage
// leaves the marshaller with no types and the reason in m_error.
bool CMarshaller::build(lua_State* L, CMarshallingRegistrar* registrar)
{
    clear();
    m_L = L;
    m_registrar = registrar;
    m_error[0] = 0;

    // The extra slot lets an overfull registrar show itself: even a call that stops at its limit
    // can return kCapacity + 1, which fails the check below.
    const CMarshallingRegistrar::Binding* bindings[kCapacity + 1];
    const CMarshallingRegistrar::Class* classes[kCapacity + 1];
    const CMarshallingRegistrar::MessageType* messages[kCapacity + 1];
    const int32_t bindingCount = registrar->bindingsInOrder(bindings, kCapacity + 1);
    const int32_t classCount = registrar->classesInOrder(classes, kCapacity + 1);
    const int32_t messageCount = registrar->messageTypesInOrder(messages, kCapacity + 1);
    if (int64_t(bindingCount) + classCount + messageCount > kCapacity)
        return fail("%d types are registered (at most %d)", bindingCount + classCount + messageCount, kCapacity);
    // A descriptionRef is a slot in one state's registry; in another state the same number would
    // fetch an unrelated value.
    if (bindingCount > 0 && registrar->bindingState() != L)
        return fail("the types were bound in another Lua state");

    // Every entry first, so that members can name any class.
    for (int32_t i = 0; i < bindingCount; ++i)
        addEntry(bindings[i]->name);
    // Everything below this mark is a script type. With 3 bindings, 2 classes and 1 message type,
    // the scripts get 0 to 2, the classes 3 and 4, and the message type 5.
    m_scriptTypeCount = m_typeCount;
    for (int32_t i = 0; i < classCount; ++i) {
        CMarshallerEntry* entry = addEntry(classes[i]->name);
        entry->nativeSerialise = classes[i]->nativeSerialise;
        entry->postCreate = classes[i]->postCreate;
        entry->luaSerialise = classes[i]->luaSerialise;
        entry->key = classes[i]->key;
    }
    for (int32_t i = 0; i < messageCount; ++i) {
        CMarshallerEntry* entry = addEntry(messages[i]->name);
        entry->nativeSerialise = messages[i]->nativeSerialise;
        entry->key = messages[i]->key;
    }
    bool ok = true;
    for (int32_t i = m_scriptTypeCount; ok && i < m_typeCount; ++i) {
        // An entry without a key stays out of the map; typeIndexOf() reaches it through the
        // object's typeId() instead.
        if (!m_entries[i]->key)
            continue;
        bool found = false;
        // found means that an earlier type already claimed this key. The map could lead to only
        // one of the two, so the build stops and names both.
        const int32_t slot = m_indexOfKey.insertIntKey(m_entries[i]->key, &found);
        if (slot < 0)
            ok = fail("no memory for the type keys");
        else if (found)
            ok = fail("%s and %s are registered with one type key",
                      m_entries[m_indexOfKey.slotAt(slot).index]->name.c_str(), m_entries[i]->name.c_str());
        else
            m_indexOfKey.slotAt(slot).index = i;
    }

    // Native-only registrations need no Lua state.
    const int top = bindingCount > 0 ? lua_gettop(L) : 0;
    ok = ok && (bindingCount == 0 || lua_checkstack(L, 16) || fail("no room on the Lua stack"));
    for (int32_t i = 0; ok && i < bindingCount; ++i) {
        CMarshallerEntry* entry = m_entries[i];
        const char* name = entry->name.c_str();
        lua_rawgeti(L, LUA_REGISTRYINDEX, bindings[i]->descriptionRef);
        const int description = lua_gettop(L);
        lua_pushstring(L, "__ctype");
        lua_rawget(L, description);
        if (lua_type(L, -1) == LUA_TSTRING) {
            const CMarshallingRegistrar::BaseClass* base = registrar->findBaseClass(paString::fromCString(lua_tostring(L, -1)));
            if (!base) {
                ok = fail("%s: \"__ctype\" %s is not a registered base class", name, lua_tostring(L, -1));
                break;
            }
            // A type with a registered base takes both of its coders. One without "__ctype" gets
            // paCodeStruct as its Lua coder alone, so codeNative() will refuse it.
            entry->luaSerialise = base->luaSerialise;
            entry->nativeSerialise = base->nativeSerialise;
        } else if (!lua_isnil(L, -1)) {
            ok = fail("%s: \"__ctype\" is a %s, not a name", name, luaL_typename(L, -1));
            break;
        } else {
            entry->luaSerialise = paCodeStruct;
        }
        lua_settop(L, description);
        lua_pushstring(L, "Members");
        lua_rawget(L, description);
        // When "Members" is not a table, its value simply stays on top, so the one test below
        // catches a bad "Members" as well as a bad "ByIndex".
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "ByIndex");
            lua_rawget(L, -2);
        }
        if (!lua_istable(L, -1)) {
            ok = fail("%s: the description has no \"Members\".\"ByIndex\" table", name);
            break;
        }
        const int byIndex = lua_gettop(L);
        const int32_t memberCount = int32_t(lua_objlen(L, byIndex));
        // Array order 1 to n becomes the order of entry->members, so reordering a description
        // changes the member order its coder is given.
        for (int32_t m = 1; ok && m <= memberCount; ++m) {
            lua_rawgeti(L, byIndex, m);
            char error[160];
            paMemberCoder* member = paBuildMemberCoder(L, -1, *registrar, entryOfName, this, error, sizeof error);
            // Drops the member's description, and whatever the builder left above it, on success
            // and failure alike, so the stack does not grow with the number of members.
            lua_settop(L, byIndex);
            if (!member) {
                ok = fail("%s: %s", name, error);
            } else if (member->marshallingType == kMarshalNotCoded) {
                paDestroyMemberCoder(member);
            } else if (paMemberCoder** slot = entry->members.pushBack()) {
                *slot = member;
            } else {
                // The coder never got into entry->members, so clear() would not find it; it has to
                // be destroyed here.
                paDestroyMemberCoder(member);
                ok = fail("%s: no memory for its members", name);
            }
        }
        lua_settop(L, top);
    }
    // A break in the loop skips the settop at its end; this one restores the caller's stack on
    // those paths too.
    if (bindingCount > 0)
        lua_settop(L, top);
    if (!ok) {
        char error[sizeof m_error];
        memcpy(error, m_error, sizeof error);
        clear();
        memcpy(m_error, error, sizeof error);
        return false;
    }

    // The numbering is fixed: tell the descriptions and the classes.
    for (int32_t i = 0; i < bindingCount; ++i) {
        // Only a build that can no longer fail gets here, so no description or class is told a
        // number from a failed one. The numbers repeat the entry order: bindings first, then
        // classes, then message types.
        lua_rawgeti(L, LUA_REGISTRYINDEX, bindings[i]->descriptionRef);
        lua_pushstring(L, "__type_id");
        lua_pushinteger(L, i);
        lua_rawset(L, -3);
        lua_settop(L, top);
    }
    for (int32_t i = 0; i < classCount; ++i)
        if (classes[i]->setTypeId)
            classes[i]->setTypeId(bindingCount + i);
    for (int32_t i = 0; i < messageCount; ++i)
        if (messages[i]->setTypeId)
            messages[i]->setTypeId(bindingCount + classCount + i);

    uint64_t hash = 0xCBF29CE484222325ull;
    const uint32_t count = uint32_t(m_typeCount);
    // The count is split into bytes by shifts, lowest first, so the fingerprint does not depend on
    // the machine's byte order.
    const uint8_t countBytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    hash = fnvAppend(hash, countBytes, 4);
    // The extra byte is each name's terminating zero. It keeps the names "ab", "c" apart from "a",
    // "bc", whose letters would otherwise run together the same way. Member layouts do not enter
    // the hash.
    for (int32_t i = 0; i < m_typeCount; ++i)
        hash = fnvAppend(hash, m_entries[i]->name.c_str(), size_t(m_entries[i]->name.length()) + 1);
    m_fingerprint = hash;
    return true;
}

// Serves the destructor, the start of build() and its failure path. m_L, m_registrar and m_error
// keep their values.
void CMarshaller::clear()
{
    for (int32_t i = 0; i < m_typeCount; ++i) {
        destroyEntry(m_entries[i]);
        m_entries[i] = nullptr;
    }
    m_typeCount = 0;
    m_scriptTypeCount = 0;
    m_fingerprint = 0;
    m_indexOfKey.clear();
}

paString CMarshaller::typeName(int32_t index) const
{
    if (index < 0 || index >= m_typeCount)
        return paString();
    return m_entries[index]->name;
}

const CMarshallerEntry* CMarshaller::entry(int32_t index) const
{
    return index >= 0 && index < m_typeCount ? m_entries[index] : nullptr;
}

void CMarshaller::beginContext(paMarshalContext& context, paSerialiser& s)
{
    context.L = m_L;
    context.marshaller = this;
    context.serialiser = &s;
    context.mode = s.mode();
    context.depth = 0;
    // Bounds how much a small block can unfold into. A 100-byte block gets 8 * (100 + 8) = 864
    // values, and the added 8 bytes still leave an empty one 64.
    context.valueBudget = kValuesPerByte * (int64_t(s.coder()->size()) + 8);
    context.error[0] = 0;
}

// Common body of serialiseTyped() and serialiseTypedCreate(), which differ only in whether
// postCreate may run. Writing derives the type number from the object, reading takes it from the
// block; from there both follow the same path into the entry's nativeSerialise. A read sets
// *object to null first, so a failure before that coder runs leaves it null.
bool CMarshaller::codeNative(paSerialiser& s, paMarshalObject** object, bool create)
{
    paMarshalContext context;
    beginContext(context, s);
    uint64_t index = 0;
    if (s.isWriting()) {
        if (!*object)
            paFatal("CMarshaller: writing a null object (code a presence flag before a field that may be empty)");
        const int32_t found = typeIndexOf(**object);
        if (found < 0) {
            // Coding the object with the coder another type has here would
            // read it wrongly: the block fails instead.
            s.setFailed();
            if ((*object)->typedByScript())
                return paMarshalFail(context,
                                     "a script object names type %lld, which is not one of the scripts' types",
                                     static_cast<long long>((*object)->typeId()));
            return paMarshalFail(context, "an object of a native class this marshaller was not given");
        }
        index = uint64_t(found);
        if (s.observer())
            s.observer()->typeBegin(int32_t(index));
    } else {
        *object = nullptr;
        // With no types the number's range would be 0 and no value could be valid, so nothing is
        // coded.
        if (m_typeCount == 0) {
            s.setFailed();
            return false;
        }
    }
    s.coder()->codeValue(&index, uint64_t(m_typeCount));
    // The decoded number comes from a peer, so it is checked against the range again before it
    // selects an entry.
    bool ok = s.isOk() && index < uint64_t(m_typeCount);
    const CMarshallerEntry* entry = ok ? m_entries[index] : nullptr;
    if (ok && !entry->nativeSerialise) {
        // A peer named a type that exists only in Lua.
        ok = false;
    }
    if (ok)
        ok = entry->nativeSerialise(context, *entry, object) && s.isOk();
    // Runs only after the whole object was read without error, so postCreate does not see a partly
    // decoded one.
    if (ok && create && s.isReading() && entry->postCreate && *object)
        entry->postCreate(context, *object);
    // After typeBegin there is no return before this point, so the observer's calls stay paired
    // even when the coder fails.
    if (s.isWriting() && s.observer())
        s.observer()->typeEnd();
    if (!ok)
        s.setFailed();
    return ok;
}

// Finds the number to write for an object, or -1. A registered type key decides at once; an object
// with no key, or with one not in the map, falls through to the number it reports itself, which
// must pass the checks for its kind.
int32_t CMarshaller::typeIndexOf(const paMarshalObject& object) const
{
    if (const paMarshalTypeKey* key = object.typeKey()) {
        if (const KeySlot* slot = m_indexOfKey.find(key))
            return slot->index;
    }
    // Kept in 64 bits until a range check has passed, so that a huge id cannot wrap into a valid
    // one.
    const int64_t index = object.typeId();
    if (object.typedByScript()) {
        // A script's "__type_id" must name a script type of a native base.
        return index >= 0 && index < m_scriptTypeCount && m_entries[index]->nativeSerialise ? int32_t(index) : -1;
    }
    // A class registered here without its key: the entry its typeId names
    // must have none either, so that no keyed class's coder gets an object
    // of another class.
    if (index < m_scriptTypeCount || index >= m_typeCount || !m_entries[index]->nativeSerialise ||
        m_entries[index]->key)
        return -1;
    return int32_t(index);
}

bool CMarshaller::serialiseTyped(paSerialiser& s, paMarshalObject** object) { return codeNative(s, object, false); }

bool CMarshaller::serialiseTypedCreate(paSerialiser& s, paMarshalObject** object)
{
    return codeNative(s, object, true);
}

// The Lua counterpart of codeNative(): writing takes the table on top of the stack, and only
// numbers below m_scriptTypeCount are accepted in either direction. The message goes into the
// context, from which serialiseLuaObject() copies it for the outermost call.
bool CMarshaller::codeLuaObject(paMarshalContext& context)
{
    lua_State* L = context.L;
    paSerialiser& s = *context.serialiser;
    // The depth limit bounds the recursion, and stack room is secured at each level before
    // anything is pushed.
    if (context.depth >= kMaxDepth || !lua_checkstack(L, 16)) {
        s.setFailed();
        return paMarshalFail(context, "objects nested deeper than %d", kMaxDepth);
    }
    uint64_t index = 0;
    if (s.isWriting()) {
        // A value that is not a table becomes -1 and takes the same error path as a table without
        // a usable "__type_id".
        const int32_t typeIndex = lua_istable(L, -1) ? typeIndexOfTable(L, -1) : -1;
        // Only the scripts' descriptions carry "__type_id": a class's object
        // is a userdata, sent natively, and a table naming a class's index
        // would be read back as that class's Lua form, which reading refuses.
        if (typeIndex < 0 || typeIndex >= m_scriptTypeCount) {
            char type[64];
            typeNameOf(L, type, sizeof type);
            if (typeIndex >= m_scriptTypeCount && typeIndex < m_typeCount)
                return paMarshalFail(context, "%s: \"__type_id\" %d names %s, a native type, not a script's", type,
                                     typeIndex, m_entries[typeIndex]->name.c_str());
            return paMarshalFail(context, "%s is not a bound type (no \"__type_id\")", type);
        }
        index = uint64_t(typeIndex);
        if (s.observer())
            s.observer()->typeBegin(typeIndex);
    } else if (m_typeCount == 0) {
        s.setFailed();
        return paMarshalFail(context, "no types to decode");
    }
    s.coder()->codeValue(&index, uint64_t(m_typeCount));
    bool ok = true;
    if (!s.isOk() || index >= uint64_t(m_typeCount)) {
        ok = paMarshalFail(context, "a type index outside the %d types", m_typeCount);
    } else if (index >= uint64_t(m_scriptTypeCount)) {
        // Never written here (see above): a class's object read from a
        // peer's block would be a value that cannot be sent back.
        ok = paMarshalFail(context, "type %s is native: it never travels as a script's object",
                           m_entries[index]->name.c_str());
    } else if (s.isReading() && --context.valueBudget < 0) {
        // The budget is charged only on reads and only once the number has proved to be a script
        // type. With 0 left, the next object takes it to -1 and fails.
        ok = paMarshalFail(context, "the block decodes to more values than its size allows");
    } else {
        const CMarshallerEntry& entry = *m_entries[index];
        if (!entry.luaSerialise)
            ok = paMarshalFail(context, "type %s has no Lua form", entry.name.c_str());
        else
            ok = entry.luaSerialise(context, entry);
    }
    if (s.isWriting() && s.observer())
        s.observer()->typeEnd();
    // A write that fails in the steps above is reported through the result and the message; only a
    // read also marks the serialiser here.
    if (!ok && s.isReading())
        s.setFailed();
    return ok;
}

// Entry point for one Lua value: starts a fresh context, and with it a fresh value budget, for
// each call.
bool CMarshaller::serialiseLuaObject(paSerialiser& s)
{
    paMarshalContext context;
    beginContext(context, s);
    m_error[0] = 0;
    const bool ok = codeLuaObject(context) && s.isOk();
    if (!ok) {
        // The context ends with this call, so its message is copied out. The general text covers
        // failures where the serialiser went bad without anyone setting a message.
        snprintf(m_error, sizeof m_error, "%s", context.error[0] ? context.error : "the block is outside the format");
        if (s.isReading())
            s.setFailed();
    }
    return ok;
}

// Gives the table's own "__type_id", or -1. The result is only known to be below kCapacity, so the
// caller still has to compare it with its type counts.
int32_t CMarshaller::typeIndexOfTable(lua_State* L, int index)
{
    paMarshalRawLookup(L, index, "__type_id");
    // Testing the type first matters because lua_tonumber would also accept a string such as "3".
    const double value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1.0;
    lua_settop(L, -2);
    // The range test is written as a negation so that NaN fails it too, and it comes before the
    // cast, which is undefined for values int32_t cannot hold. The second test refuses fractions:
    // 2.5 casts to 2, which differs from 2.5.
    if (!(value >= 0 && value < kCapacity) || value != double(int32_t(value)))
        return -1;
    return int32_t(value);
}

// ---------------------------------------------------------------- Lua class "CMarshaller"

paLuaClassInfo g_CMarshallerClassInfo;

// Handed to the network objects' constructors; scripts call nothing on it.
void luaRegisterCMarshaller(paLuaTableScope& scope) { luaBeginClass<CMarshaller>(scope, "CMarshaller"); }
