// SPDX-License-Identifier: BSD-2-Clause
#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

#include "tool/platform.h"

namespace vexa::cli {
namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int signal) {
    caughtSignal.store(signal);
    // A second signal ends the run at once, still removing the temporary files being written.
    platform::removeAndEndOnNextSignal(signal);
}

constexpr int kSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

}  // namespace

void catchInterrupts() {
    for (const int signal : kSignals) std::signal(signal, onSignal);
}

bool interrupted() {
    return caughtSignal.load() != 0;
}

void endIfInterrupted() {
    const int signal = caughtSignal.load();
    if (signal != 0) std::raise(signal);
}

}  // namespace vexa::cli
