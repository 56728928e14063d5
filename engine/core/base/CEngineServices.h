#pragma once
// The application's services by name: the map the engine object
// (CGameEngine) holds, kept down here so that engine libraries which
// scripts hand the engine (the UI widgets' update) can find the services
// they draw through without naming the application.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

// The name of a service type in the map: native code sets and finds the
// service by its type, anything that knows only names (scripts) by this
// name. A type without a name here is no service.
template <class T>
struct paServiceName;

class paFileSystem;
// The engine's own file system, the one default data and script files go
// through.
template <>
struct paServiceName<paFileSystem> {
    static constexpr const char* value = "file";
};

// Its address stands for the type T in a service slot.
template <class T>
inline constexpr char paServiceTypeTag = 0;

struct paEngineServiceSlot {
    paString name;
    void* service;
    const void* type; // the paServiceTypeTag of the type it was set as; null when set by name
};

class CEngineServices {
public:
    // The service map is fixed: a 65th service is a fatal error.
    static constexpr int32_t kMaxServices = 64;

    CEngineServices();
    ~CEngineServices();
    CEngineServices(const CEngineServices&) = delete;
    CEngineServices& operator=(const CEngineServices&) = delete;

    // Insert-or-assign under the type's name; the type is explicit
    // (setService<paFileSystem>(files)), so a derived object is stored as the
    // service type it is found as.
    template <class T>
    void setService(std::type_identity_t<T>* service)
    {
        insertService(paServiceName<T>::value, service, &paServiceTypeTag<T>);
    }
    // Null when the name holds nothing, or a service that was not set as a T.
    template <class T>
    T* findService() const
    {
        return static_cast<T*>(lookupService(paServiceName<T>::value, &paServiceTypeTag<T>));
    }
    // By name, untyped, as scripts know services. A service set by name is not
    // found by type.
    void setService(const char* name, void* service) { insertService(name, service, nullptr); }
    void* findService(const char* name) const { return lookupService(name, nullptr); }
    void clearServices();

protected:
    paHashMap<paEngineServiceSlot, paStringKey> m_services;

private:
    void insertService(const char* name, void* service, const void* type);
    // type null: whatever the name holds.
    void* lookupService(const char* name, const void* type) const;
};

PA_LUA_CLASS(CEngineServices, g_CEngineServicesClassInfo);
extern int32_t g_CEngineServicesRegistration;
// "CEngineServices": no members; the base under which scripts hand the
// engine (CGameEngine) to natives that only find its services.
void luaRegisterCEngineServices(paLuaTableScope& scope);
