/*
 * Builds the type hierarchy and the numbers that make kind tests and pooling cheap. Constructing a
 * type numbers its attributes and links it into a registry's list and, if its name is new, its
 * name index. Later passes walk that list: computeSignatures must run before assignPoolIndices,
 * which selects types with isKindOf, while buildAttributeIndex needs only the attribute ids. The
 * results describe the types registered at that moment, so a later registration needs the passes
 * run again.
 */
#include "engine/scene/types/PElementType.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/types/PResult.h"

#include <cstring>

namespace {

// Constant initialisation makes the registry ready before any type record in another translation
// unit runs its constructor.
constinit PTypeRegistry s_libraryTypes;

// Name index order: the hash first, then the text.
int compareTypeNameKey(uint32_t hash, const char* name, uint32_t otherHash, const char* otherName)
{
    if (hash != otherHash)
        return hash < otherHash ? -1 : 1;
    return std::strcmp(name, otherName);
}

// Counts parent links from one type up to another: 0 for the same type, 1 for its parent, -1 when
// `to` is not on the chain.
int32_t typeParentSteps(const PElementType* from, const PElementType* to)
{
    int32_t steps = 0;
    for (const PElementType* at = from; at; at = at->getParent(), ++steps)
        if (at == to)
            return steps;
    return -1;
}

constexpr int32_t kSieveSegment = 4000;

} // namespace

// Prepares the constants for isKindOf; prime must not be 0. For 2 the shift is 1, the inverse 1
// and the limit 2^63 - 1: signature 6 rotates to 3 and passes, while 3 rotates to 2^63 + 1 and
// fails.
void PElementType::setPrime(uint64_t prime)
{
    m_prime = prime;
    m_primeShift = uint32_t(__builtin_ctzll(prime));
    const uint64_t odd = prime >> m_primeShift;
    // An odd number is its own inverse mod 8, so 3 bits are right at the start and five rounds
    // give 6, 12, 24, 48 and 96, enough for 64.
    uint64_t inverse = odd; // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    m_primeInverse = inverse;
    m_primeLimit = ~uint64_t(0) / prime;
}

uint32_t PElementType::hashName(const char* text)
{
    uint32_t hash = 1973;
    // Keeping five bits drops letter case, so "Node" and "NODE" hash alike and only the strcmp in
    // compareTypeNameKey separates them.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        hash = hash * 33 + (*c & 31u);
    return hash;
}

PElementType::PElementType(const char* name, PObjectFactory factory, PElementType* parent,
                           PAttributeDesc* attributes, int32_t attributeCount, PTypeRegistry& registry)
{
    init(name, factory, parent, attributes, attributeCount, registry);
}

PElementType::PElementType(const char* name, PObjectFactory factory, PElementType* parent,
                           PAttributeDesc* attributes, int32_t attributeCount)
{
    init(name, factory, parent, attributes, attributeCount, s_libraryTypes);
}

PElementType::PElementType(PElementType* parent)
{
    init(nullptr, nullptr, parent, nullptr, 0, s_libraryTypes);
}

void PElementType::init(const char* name, PObjectFactory factory, PElementType* parent,
                        PAttributeDesc* attributes, int32_t attributeCount, PTypeRegistry& registry)
{
    m_name = name;
    m_factory = factory;
    m_parent = parent;
    m_attributes = attributes;
    m_attributeCount = attributeCount;
    m_registry = &registry;
    m_nameHash = name ? hashName(name) : 0;
    for (int32_t i = 0; i < attributeCount; ++i)
        *attributes[i].id = registry.takeAttributeId();
    // Must come after the name and hash are set, since the name index sorts by them.
    registry.registerType(this);
}

PElementType::~PElementType()
{
    // The registry must outlive its types, as it is used here.
    m_registry->unregisterType(this);
}

PTypeRegistry& PTypeRegistry::global()
{
    return s_libraryTypes;
}

PElementType* PElementType::find(const char* name)
{
    return s_libraryTypes.find(name);
}

const PAttributeDesc* PElementType::attributeById(uint32_t id)
{
    return s_libraryTypes.attributeById(id);
}

int32_t PElementType::countNamed()
{
    return s_libraryTypes.countNamed();
}

const PAttributeDesc* PElementType::findAttribute(const char* name) const
{
    if (!name)
        return nullptr;
    // The nearest type wins, so a type's own attribute hides an inherited one of the same name.
    for (const PElementType* type = this; type; type = type->m_parent)
        for (int32_t i = 0; i < type->m_attributeCount; ++i)
            if (std::strcmp(type->m_attributes[i].name, name) == 0)
                return &type->m_attributes[i];
    return nullptr;
}

void PTypeRegistry::registerType(PElementType* type)
{
    // A second type with a taken name is listed but not indexed, so find keeps returning the first
    // and countNamed does not count it.
    if (type->m_name && !find(type->m_name)) {
        m_nameIndex.insert(type, [](const PTreeNode* a, const PTreeNode* b) {
            const PElementType* ta = PElementType::fromNode(a);
            const PElementType* tb = PElementType::fromNode(b);
            return compareTypeNameKey(ta->m_nameHash, ta->m_name, tb->m_nameHash, tb->m_name) < 0;
        });
    }
    // Linking a listed type again would corrupt the list and the count.
    if (!type->m_listed) {
        type->m_next = m_head;
        m_head = type;
        type->m_listed = true;
        ++m_count;
    }
}

void PTypeRegistry::unregisterType(PElementType* type)
{
    // Unnamed types and duplicates never entered the index, so only linked nodes are erased.
    if (static_cast<PTreeNode*>(type)->isLinked())
        m_nameIndex.erase(type);
    if (!type->m_listed)
        return;
    for (PElementType** at = &m_head; *at; at = &(*at)->m_next) {
        if (*at == type) {
            *at = type->m_next;
            break;
        }
    }
    type->m_listed = false;
    --m_count;
}

PElementType* PTypeRegistry::find(const char* name) const
{
    if (!name)
        return nullptr;
    if (name[0] == '/')
        name = "/";
    const uint32_t hash = PElementType::hashName(name);
    PTreeNode* node = m_nameIndex.find([&](const PTreeNode* at) {
        const PElementType* t = PElementType::fromNode(at);
        return compareTypeNameKey(hash, name, t->m_nameHash, t->m_name);
    });
    return node ? PElementType::fromNode(node) : nullptr;
}

void generatePrimes(uint64_t* out, int32_t count)
{
    int32_t found = 0;
    bool composite[kSieveSegment];
    for (uint64_t start = 2; found < count; start += kSieveSegment) {
        const uint64_t end = start + kSieveSegment; // exclusive
        std::memset(composite, 0, sizeof composite);
        // Every k is tried, not just primes, so no table of earlier primes is needed.
        for (uint64_t k = 2; k * k < end; ++k) {
            // Rounds start up to a multiple of k: for start 4002 and k 7 this gives 4004.
            // Beginning no lower than k * k keeps k itself unmarked: in the first segment k 3
            // gives 3, raised to 9.
            uint64_t first = (start + k - 1) / k * k;
            if (first < k * k)
                first = k * k;
            for (uint64_t m = first; m < end; m += k)
                composite[m - start] = true;
        }
        for (uint64_t n = start; n < end && found < count; ++n)
            if (!composite[n - start])
                out[found++] = n;
    }
}

int32_t PTypeRegistry::computeSignatures()
{
    int32_t maxHeight = 0;
    for (PElementType* t = m_head; t; t = t->m_next)
        t->m_height = 0;
    // A type's height is the longest chain of descendants below it, so leaves stay at 0.
    for (PElementType* t = m_head; t; t = t->m_next) {
        int32_t j = 0;
        for (PElementType* a = t; a; a = a->m_parent, ++j) {
            if (a->m_height < j)
                a->m_height = j;
            if (maxHeight < j)
                maxHeight = j;
        }
    }
    uint64_t* primes = static_cast<uint64_t*>(sceneAlloc(int64_t(m_count) * int64_t(sizeof(uint64_t))));
    if (!primes && m_count > 0)
        return kPOutOfMemory;
    generatePrimes(primes, m_count);
    int32_t next = 0;
    // The tallest types get the smallest primes because theirs are multiplied into the most
    // levels, which keeps signatures within 64 bits. A chain A, B, C has heights 2, 1, 0, primes
    // 2, 3, 5 and signatures 2, 6, 30.
    for (int32_t h = maxHeight; h >= 0; --h)
        for (PElementType* t = m_head; t; t = t->m_next)
            if (t->m_height == h)
                t->setPrime(primes[next++]);
    sceneFree(primes);
    bool exact = true;
    for (PElementType* t = m_head; t; t = t->m_next) {
        uint64_t signature = 1;
        // On overflow the product wraps and the loop goes on, so every type gets a signature but
        // the result is kPOutOfRange.
        for (PElementType* a = t; a; a = a->m_parent)
            exact &= !__builtin_mul_overflow(signature, a->m_prime, &signature);
        t->m_signature = signature;
    }
    return exact ? kPOk : kPOutOfRange;
}

bool PTypeRegistry::assignPoolIndices(const PElementType* base)
{
    releasePoolOrder();
    int32_t n = 0;
    for (PElementType* t = m_head; t; t = t->m_next) {
        t->m_poolIndex = -1;
        t->m_poolShareIndex = -1;
        // Before computeSignatures base's prime is 0, nothing matches, and the call succeeds with
        // an empty order.
        if (t->isKindOf(base))
            ++n;
    }
    if (n == 0)
        return true;
    PPoolOrderEntry* order = static_cast<PPoolOrderEntry*>(sceneAlloc(int64_t(n) * int64_t(sizeof(PPoolOrderEntry))));
    if (!order)
        return false;
    int32_t k = 0;
    for (PElementType* t = m_head; t; t = t->m_next)
        if (t->isKindOf(base))
            order[k++] = {t, 0};

    // Entries before i are placed, the rest are waiting. With A the parent of B and C, B the
    // parent of D, and the array D, C, B, A, the result is A, C, B, D with depths 0, 1, 1, 2.
    for (int32_t i = 0; i < n; ++i) {
        int32_t pick = -1;
        int32_t depth = 0;
        // The nearest placed type with a descendant left takes the next
        // place: its closest descendant, the first in the array on a tie.
        for (int32_t j = i - 1; j >= 0 && pick < 0; --j) {
            int32_t best = -1;
            for (int32_t r = i; r < n; ++r) {
                const int32_t steps = typeParentSteps(order[r].type, order[j].type);
                if (steps > 0 && (pick < 0 || steps < best)) {
                    pick = r;
                    best = steps;
                }
            }
            if (pick >= 0)
                depth = order[j].depth + 1;
        }
        // No placed type has descendants left, so a new root is taken: a waiting type with no
        // ancestor among those waiting.
        if (pick < 0) {
            for (int32_t r = i; r < n && pick < 0; ++r) {
                bool underAnother = false;
                for (int32_t o = i; o < n && !underAnother; ++o)
                    underAnother = o != r && typeParentSteps(order[r].type, order[o].type) > 0;
                if (!underAnother)
                    pick = r;
            }
            depth = 0;
        }
        const PElementType* picked = order[pick].type;
        order[pick] = order[i];
        order[i] = {const_cast<PElementType*>(picked), depth};
    }
    for (int32_t i = 0; i < n; ++i) {
        PElementType* t = order[i].type;
        t->m_poolIndex = i;
        t->m_poolShareIndex = i;
        // Types of equal size share the index of the first such type: sizes 64, 96, 64 give 0, 1,
        // 0. Size 0 shares with none, so instance sizes must be set beforehand.
        if (t->m_instanceSize != 0) {
            for (int32_t j = 0; j < i; ++j) {
                if (order[j].type->m_instanceSize == t->m_instanceSize) {
                    t->m_poolShareIndex = order[j].type->m_poolShareIndex;
                    break;
                }
            }
        }
    }
    m_poolOrder = order;
    m_poolOrderCount = n;
    return true;
}

bool PTypeRegistry::buildAttributeIndex()
{
    releaseAttributeIndex();
    // Ids start at 1, so this count includes slot 0, which stays null, and the allocation is never
    // empty.
    const uint32_t count = m_nextAttributeId;
    auto* index = static_cast<const PAttributeDesc**>(sceneAlloc(int64_t(count) * int64_t(sizeof(void*))));
    if (!index)
        return false;
    std::memset(index, 0, sizeof(void*) * count);
    for (PElementType* t = m_head; t; t = t->m_next)
        for (int32_t i = 0; i < t->m_attributeCount; ++i)
            if (*t->m_attributes[i].id < count)
                index[*t->m_attributes[i].id] = &t->m_attributes[i];
    m_attributeIndex = index;
    m_attributeIndexCount = count;
    return true;
}

void PTypeRegistry::releasePoolOrder()
{
    sceneFree(m_poolOrder);
    m_poolOrder = nullptr;
    m_poolOrderCount = 0;
}

void PTypeRegistry::releaseAttributeIndex()
{
    sceneFree(m_attributeIndex);
    m_attributeIndex = nullptr;
    // With a count of 0, attributeById returns null without touching the array.
    m_attributeIndexCount = 0;
}
