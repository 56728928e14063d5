#pragma once
// Precompiled, in the sanitizer trees, into every library source: the
// standard headers the sources use most. Parsing them was a fifth of a
// library file's time there. Only standard headers: the project's own
// change too often, and the release tree builds without it, so a source
// that forgets an include still fails there.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
