// Headers that nearly every test file includes, compiled once per build tree
// and reused by every test binary (tests/CMakeLists.txt): parsing GoogleTest
// and these standard headers was a third of each test file's compile time.
// Only headers whose meaning no test changes with a macro of its own belong
// here (stb's headers, for instance, do not).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
