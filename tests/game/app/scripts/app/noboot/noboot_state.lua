-- A state module without a _BOOT field.
function newState() return {} end
