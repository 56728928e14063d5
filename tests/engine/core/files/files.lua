-- CFileSystem, CFile and path as scripts see them. Globals from the harness:
-- files (a CFileSystem rooted at ""), root (a temporary folder holding
-- top.txt, a/a1.txt, a/c/deep.txt, b/b1.txt, .svn/ and a/.svn/).

-- path
local path = native.path
assert(path.join("a/", "/b") == "a/b" and path.join("", "b") == "b" and path.join("a", "") == "a")
local head, tail = path.split("x/y/z")
assert(head == "x" and tail == "y/z")
head, tail = path.splitreverse("x/y/z")
assert(head == "x/y" and tail == "z")
head, tail = path.split("plain")
assert(head == "plain" and tail == "")
assert(path.splitext("dir/name.txt") == "txt" and path.splitext("name") == "name")
assert(select("#", path.splitext("a.b")) == 1)
assert(#path.join(string.rep("a", 200), string.rep("b", 200)) == 259)

-- walk: breadth first, ".svn" never listed
local seen = {}
for folder, folders, names in files:walk(root) do
    table.sort(folders)
    table.sort(names)
    seen[#seen + 1] = folder .. " [" .. table.concat(folders, ",") .. "] [" .. table.concat(names, ",") .. "]"
end
local want = {
    root .. " [a,b] [top.txt]",
    root .. "/a [c] [a1.txt]",
    root .. "/b [] [b1.txt]",
    root .. "/a/c [] [deep.txt]",
}
assert(#seen == #want, table.concat(seen, "\n"))
for i = 1, #want do assert(seen[i] == want[i], seen[i]) end
local iterator, lister, first = files:walk(root)
assert(type(iterator) == "function" and getmetatable(lister) == getmetatable(files) and first == nil)
expectError(function() for _ in files:walk(root .. "/missing") do end end, "No such directory: " .. root .. "/missing")

-- files: write, read back, copy, exists
files:createFolder(root .. "/out")
assert(files:fexists(root .. "/out"))
local out = files:fopen(root .. "/out/written.txt", true)
out:writeLine("first")
out:write("second\0ignored")
out:close()
expectError(function() out:write("after close") end)
local back = files:fopen(root .. "/out/written.txt", false)
assert(back:read() == "first\nsecond")
back:close()
files:fcopy(root .. "/out/written.txt", root .. "/out/copy.txt")
assert(files:fexists(root .. "/out/copy.txt"))
assert(files:fopen(root .. "/nothing.txt", false) == nil)
local lines = files:fopen(root .. "/out/copy.txt", false)
assert(lines:readLine() == "first" and lines:readLine() == "second" and lines:readLine() == nil)
lines:close()

-- paths a file system could not take as given
expectError(function() files:fexists(root .. "/top.txt\0/x") end, "zero byte")
expectError(function() files:fopen(string.rep("p", 261), false) end, "longer than 260")
expectError(function() files:walk(string.rep("p", 300)) end, "longer than 260")
expectError(function() files.fexists({}, "x") end, "CFileSystem expected")
