// The one translation unit that holds the QOI reference coder's code.
#define QOI_IMPLEMENTATION
#include <qoi.h>
