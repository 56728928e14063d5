-- The constructor returns a table without a native part.
_BOOT = "make"
function make() return {} end
