// SPDX-License-Identifier: BSD-2-Clause
// A C++ program of a library user: decodes one Vexa file into RGB888 through the C interface and
// writes it as a binary PPM; the native decode of the C++ functions must agree on the size.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <vexa/decoder.h>
#include <vexa/vexa.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    vexa_info info{};
    if (vexa_probe(file.data(), file.size(), &info) != VEXA_OK) return 1;
    std::vector<std::uint8_t> rgb(vexa_decoded_size(&info, VEXA_FORMAT_RGB888));
    vexa_decoder* decoder = vexa_decoder_new(nullptr);
    const vexa_status status = vexa_decode(decoder, file.data(), file.size(), VEXA_FORMAT_RGB888, 0,
                                           rgb.data(), rgb.size(), 0);
    vexa_decoder_free(decoder);
    if (status != VEXA_OK) return 1;

    int width = 0;
    int height = 0;
    const auto native = vexa::decodeImage(file, vexa::getImageType(file), &width, &height);
    if (!native || static_cast<std::uint32_t>(width) != info.width ||
        static_cast<std::uint32_t>(height) != info.height) {
        return 1;
    }

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "P6\n%u %u\n255\n", info.width, info.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
