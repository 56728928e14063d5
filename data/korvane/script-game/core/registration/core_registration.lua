-- The first registration module: what the later ones use to register.
--
-- The registration modules run in order, all in one table of their own, so a
-- name one of them sets is seen by the ones after it. Once every module has
-- run, the application calls postRegistrationCallback with the registrar of
-- the types that cross the network (native.CMarshallingRegistrar).

-- The Lua type descriptions to bind, in the order they were registered: that
-- order numbers the types, so every machine must register the same ones in
-- the same order.
serialisableTypes = {}

function registerSerialisableType(name, description)
    assert(type(name) == "string", "registerSerialisableType: the name must be a string")
    assert(type(description) == "table", "registerSerialisableType: the description must be a table")
    for i = 1, #serialisableTypes do
        if serialisableTypes[i].name == name then
            serialisableTypes[i].description = description
            return
        end
    end
    serialisableTypes[#serialisableTypes + 1] = { name = name, description = description }
end

function postRegistrationCallback(registrar)
    for i = 1, #serialisableTypes do
        local entry = serialisableTypes[i]
        registrar:bind(entry.name, entry.description)
    end
end
