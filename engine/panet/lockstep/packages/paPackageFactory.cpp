/*
 * Allocates factories through the engine's memory functions and makes packages of the one kind
 * fixed at construction.
 */
#include "engine/panet/lockstep/packages/paPackageFactory.h"

#include "engine/core/malloc/paMemory.h"

void* paPackageFactory::operator new(size_t size) { return paAllocObject(size, nullptr, "a package factory"); }
void paPackageFactory::operator delete(void* block) { paFree(block); }

paPackageFactory::paPackageFactory(EPackageKind kind) : m_kind(kind), m_typeName(paPackage::typeNameOf(kind)) {}

paPackageFactory::~paPackageFactory() = default;

paPackage* paPackageFactory::create(CRequestList* requestList, Time time, int32_t machine, bool localPredicted)
{
    // The list must not belong to a package yet, or the constructor stops with a fatal error.
    return new paPackage(m_kind, requestList, time, machine, localPredicted);
}
