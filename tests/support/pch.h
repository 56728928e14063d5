#pragma once
// Precompiled into every test program: what nearly every test file parses.
// Only GoogleTest and the standard library; our own headers change too often.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
