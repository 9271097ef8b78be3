// A program of a library user: decodes one Vexa file and prints its size.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <vexa/decoder.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    const auto pixels = vexa::decodeImage(file, vexa::getImageType(file), &width, &height);
    if (!pixels) return 1;
    std::printf("%dx%d\n", width, height);
    return 0;
}
