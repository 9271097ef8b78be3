// SPDX-License-Identifier: BSD-2-Clause
// The one translation unit that holds the QOI reference coder's code.
#define QOI_IMPLEMENTATION
#include <qoi.h>
