// SPDX-License-Identifier: BSD-2-Clause
// SIGINT, SIGTERM and SIGHUP stop a run between steps, so that every temporary file is removed
// or renamed before the process ends; a second signal ends it at once.
#pragma once

namespace vexa::cli {

void catchInterrupts();
bool interrupted();
// Ends the process by the signal that interrupted it, so callers see the usual status.
void endIfInterrupted();

}  // namespace vexa::cli
