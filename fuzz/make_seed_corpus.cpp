// Writes the seed corpora of the fuzz targets: the worked examples of the format, written out bit
// by bit, and small images of every coding made by the encoder. Run it from the repository root
// after a format or encoder change and commit what it writes:
//   build/release/fuzz/make_seed_corpus fuzz/corpus
// Every file ends in a byte that holds a used bit (the truncation sweep relies on that).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header16;
using test::header18;
using test::vexaFile;

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

ImageHeader lossy(int width, int height, std::uint8_t qp) {
    return header16(width, height, qp, 0, 1);
}

void writeWorkedExamples(const std::filesystem::path& dir) {
    // Lossless 16-bit, 4 x 4: an escape, a class-0 and a class-1 delta, then repeats.
    const Bytes stream4x4 = {0x1C, 0x18, 0xBF, 0xFF};
    const Bytes escape4x4 = {0x34, 0x12};
    write(dir / "example-lossless16-4x4-table-a.vxi",
          vexaFile(header16(4, 4, 0, 20), {stream4x4, escape4x4}));
    write(dir / "example-lossless16-4x4-table-b.vxi",
          vexaFile(header16(4, 4, 2, 20), {stream4x4, escape4x4}));
    // Lossless 16-bit, 5 x 5: a full block, a right-edge, a bottom-edge and a corner region.
    write(dir / "example-lossless16-5x5-edges.vxi",
          vexaFile(header16(5, 5, 0, 22), {{0x1F, 0xBF, 0x7E, 0xFF, 0x7C, 0x04},
                                           {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}}));
    // Lossy: three empty lists; lists with escapes at qp 28; modes in the second block row.
    write(dir / "example-lossy-4x4-empty.vxi", vexaFile(lossy(4, 4, 24), {bits("111")}));
    write(
        dir / "example-lossy-4x4-qp28-escapes.vxi",
        vexaFile(lossy(4, 4, 28), {bits("1 001 0000 1 01011 0000101 0011 01010 0000010 0000 1")}));
    write(dir / "example-lossy-8x8-modes.vxi",
          vexaFile(lossy(8, 8, 24), {bits("111 111 101 111 011 001 1111 1 1 1")}));
    // Lossless 18-bit: a 4 x 4 block with an inline escape, and a 2 x 2 corner region.
    write(dir / "example-lossless18-4x4.vxi",
          vexaFile(header18(4, 4), {{0x1C, 0xA5, 0x1E, 0x06, 0x23, 0xFF, 0xC0}}));
    write(dir / "example-lossless18-2x2-corner.vxi",
          vexaFile(header18(2, 2), {{0x1F, 0xFF, 0xFF, 0xC0}}));
}

}  // namespace
}  // namespace vexa

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_seed_corpus <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    vexa::writeWorkedExamples(root / "decode");
    return 0;
}
