// SPDX-License-Identifier: BSD-2-Clause
// What some tests need of the machine (root, mount namespaces), and how they run a tool so that it
// must fall back to named temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexa::test {

inline bool isRoot() {
    return ::geteuid() == 0;
}

// Hides the tool's /proc/self/fd in a mount namespace of its own (exec keeps the shell's pid), so
// that it cannot name a file created without a name and falls back to a named temporary file. The
// rest of /proc stays, which the sanitizer runtimes read. Needs root.
inline const std::string kWithNamedTemporary =
    "unshare --mount --propagation private sh -c "
    "'mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\"'";

inline bool canHideProc() {
    static const bool can =
        isRoot() && std::system(("cd / && " + kWithNamedTemporary + " true").c_str()) == 0;
    return can;
}

}  // namespace vexa::test

// Outside CI a machine may lack what a test needs; in CI it must not.
#define VEXA_REQUIRE(condition, what)                                  \
    do {                                                               \
        if (!(condition)) {                                            \
            if (std::getenv("CI") != nullptr) FAIL() << "needs " what; \
            GTEST_SKIP() << "needs " what;                             \
        }                                                              \
    } while (false)
