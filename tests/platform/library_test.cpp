// Shared libraries: found on the system's search path, entry points by name.
#include "platform/sys/library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SharedLibrary, OpensASystemLibraryAndFindsItsEntryPoints)
{
    plat::SharedLibrary library;
    // ASSERT stops the test here, since a closed library has no entry point to call below.
    ASSERT_TRUE(library.open("libc.so.6"));
    auto* length = reinterpret_cast<size_t (*)(const char*)>(library.symbol("strlen"));
    // The next line calls through this pointer, so null must end the test first.
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(library.symbol("no_such_entry_point_here"), nullptr);
    library.close();
    EXPECT_FALSE(library.isOpen());
    EXPECT_EQ(library.symbol("strlen"), nullptr);
}

TEST(SharedLibrary, MissingLibrariesOpenNothing)
{
    plat::SharedLibrary library;
    // One object takes every name in turn, so a failed open must leave it closed and ready for
    // another.
    for (const char* name : {"", "no-such-library-here.so", "editor.dll"}) {
        EXPECT_FALSE(library.open(name)) << name;
        EXPECT_FALSE(library.isOpen()) << name;
    }
    EXPECT_FALSE(library.open(nullptr));
}

} // namespace
