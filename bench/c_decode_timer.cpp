// SPDX-License-Identifier: BSD-2-Clause
// Times vexa_decode of one file into RGBA8888 through the C interface, the call the WebAssembly
// module makes, so that web/bench/wasm_vs_native.mjs compares like with like.
//   vexa_decode_timer FILE RUNS   prints "<fastest ms> <median ms>"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "vexa/vexa.h"

namespace {

// Loads the whole input, probes its header to size one RGBA buffer, then decodes into that same
// buffer repeatedly with one decoder. The collected times are sorted to give the fastest and the
// median. A failed decode ends the process inside the timing helper, so the list holds times of
// successful decodes alone.
std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double decodeMilliseconds(vexa_decoder* decoder, const std::vector<std::uint8_t>& file,
                          std::vector<std::uint8_t>& out) {
    const auto start = std::chrono::steady_clock::now();
    const vexa_status status = vexa_decode(decoder, file.data(), file.size(), VEXA_FORMAT_RGBA8888,
                                           0, out.data(), out.size(), 0);
    // The clock stops before the status is examined, so the check stays outside the measurement.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (status != VEXA_OK) {
        std::fprintf(stderr, "vexa_decode_timer: %s\n", vexa_decoder_message(decoder));
        std::exit(1);
    }
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vexa_decode_timer FILE RUNS\n");
        return 2;
    }
    const std::vector<std::uint8_t> file = readFile(argv[1]);
    vexa_info info{};
    if (vexa_probe(file.data(), file.size(), &info) != VEXA_OK) {
        std::fprintf(stderr, "vexa_decode_timer: %s is not a Vexa file\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> out(vexa_decoded_size(&info, VEXA_FORMAT_RGBA8888));
    vexa_decoder* decoder = vexa_decoder_new(nullptr);
    std::vector<double> times;
    // atoi yields 0 for text that is not a number; max turns that into one run, so times.front()
    // below has an element.
    for (int run = 0; run < std::max(1, std::atoi(argv[2])); ++run) {
        times.push_back(decodeMilliseconds(decoder, file, out));
    }
    vexa_decoder_free(decoder);
    std::sort(times.begin(), times.end());
    // An even count takes the upper of the two middle values: 4 runs pick index 2, the third
    // fastest.
    std::printf("%.2f %.2f\n", times.front(), times[times.size() / 2]);
    return 0;
}
