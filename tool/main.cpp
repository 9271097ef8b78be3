// SPDX-License-Identifier: BSD-2-Clause
#include "tool/convert.h"

// Hands the arguments to runConverter, whose result becomes the exit status.
int main(int argc, char** argv) {
    return vexa::runConverter(argc, argv);
}
