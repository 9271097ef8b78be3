#include "decoder/lossy16/lossy_context.h"

namespace vexa {

int decodeLossy(std::span<const std::uint8_t>, std::span<std::uint16_t>) { return -1; }

}  // namespace vexa
