#pragma once
// Makes the packages of one type ("paSimulationPackage" or
// "paSessionPackage") for a package manager, which also picks its packages
// out of what the network received by the factory's type name.
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/panet/lockstep/packages/paPackage.h"

#include <cstddef>
#include <cstdint>

class CRequestList;

class paPackageFactory {
public:
    explicit paPackageFactory(EPackageKind kind);
    virtual ~paPackageFactory();
    paPackageFactory(const paPackageFactory&) = delete;
    paPackageFactory& operator=(const paPackageFactory&) = delete;

    // A new package without a reference (the caller takes one); it takes the
    // list over.
    virtual paPackage* create(CRequestList* requestList, Time time, int32_t machine, bool localPredicted);
    const paString& typeName() const { return m_typeName; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    EPackageKind m_kind;
    paString m_typeName;
};
