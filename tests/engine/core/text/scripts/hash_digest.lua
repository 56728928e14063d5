-- CHashDigest as scripts see it: digests come from native code (sha256 and
-- zeroDigest are test functions).
local D = native.CHashDigest
local abc = sha256("abc")
assert(tostring(abc) == "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", tostring(abc))
assert(tostring(sha256("")) == "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855")
assert(abc == abc and abc == sha256("abc"))
assert(abc ~= sha256("abd"))
assert(not abc:isDefault())
local zero = zeroDigest()
assert(zero:isDefault() and zero == zeroDigest())
assert(tostring(zero) == string.rep("0", 64))
-- scripts cannot make one
expectError(function() return D() end)
expectError(function() return D.isDefault("abc") end, "CHashDigest")
