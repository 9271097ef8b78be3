// SPDX-License-Identifier: BSD-2-Clause
#include "vexa/decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header16;
using test::header18;
using test::vexaFile;

// A 4 x 4 lossless 16-bit image of one fill block; escapeOffset 16 makes the result positive.
Bytes tiny16() {
    // The fill block at the top left has no decoded neighbours and copies zeros, so two bits code
    // the whole image.
    return vexaFile(header16(4, 4, 0, 16), {bits("11")});
}
// A 4 x 4 18-bit image of one fill block.
Bytes tiny18() {
    return vexaFile(header18(4, 4), {bits("11")});
}

// Decodes by the type the file itself states and captures stdout, so that a test can compare the
// message. The capture must end before anything is returned, or the next call could not start its
// own; printed may be null when the text does not matter.
OwnedBuffer<std::uint8_t> decodeQuietly(const Bytes& file, std::string* printed = nullptr) {
    int width = -7;
    int height = -7;
    testing::internal::CaptureStdout();
    auto pixels = decodeImage(file, getImageType(file), &width, &height);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return pixels;
}

TEST(DecoderTest, TypeByteIsReadBeforeAnythingElse) {
    // Nothing but byte 8 is meaningful here, so the message for type 3 can't depend on a valid
    // magic or size.
    Bytes junk(16, 0x5A);
    junk[8] = 3;
    std::string printed;
    EXPECT_EQ(decodeQuietly(junk, &printed), nullptr);
    EXPECT_EQ(printed, "Error: This image is converted by old Encoder version.\n");

    for (const int type : {0, 4, 200, 255}) {
        // The rest of the file is valid, so the type byte alone causes the refusal, and unlike
        // type 3 it prints nothing.
        Bytes file = tiny16();
        file[8] = static_cast<std::uint8_t>(type);
        EXPECT_EQ(decodeQuietly(file, &printed), nullptr) << type;
        EXPECT_EQ(printed, "") << type;
    }
    EXPECT_EQ(getImageType(Bytes(8, 1)), -1);  // too short to hold byte 8
}

TEST(DecoderTest, DecodesBothFamiliesThroughTheFront) {
    int width = 0;
    int height = 0;
    // The caller passes the type here: 1 selects the 16-bit family and 2 the 18-bit one.
    EXPECT_NE(decodeImage(tiny16(), 1, &width, &height), nullptr);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    EXPECT_NE(decodeImage(tiny18(), 2, &width, &height), nullptr);
}

TEST(DecoderTest, WrongMagicIsRefusedByTheProbeWithoutTouchingLastErrors) {
    // The last errors outlive a call and other tests in the same process may have set them, so
    // they are compared with their earlier values and not with 0.
    const int before16 = getLastError16();
    const int before18 = getLastError18();
    // Each file is taken by value because the elements of a braced list are const.
    for (Bytes file : {tiny16(), tiny18()}) {
        file[0] = 'X';
        EXPECT_EQ(decodeQuietly(file), nullptr);
    }
    EXPECT_EQ(getLastError16(), before16);
    EXPECT_EQ(getLastError18(), before18);

    // Called directly, the library records the wrong magic.
    Bytes file = tiny16();
    file[1] = 0;
    // Room for all 16 pixels, so the magic is the only reason to refuse.
    std::vector<std::uint16_t> out16(16);
    EXPECT_EQ(decodeBitstream16(file, out16), -1);
    EXPECT_EQ(getLastError16(), kErrorWrongMagic);
    file = tiny18();
    file[1] = 0;
    std::vector<std::uint32_t> out18(16);
    EXPECT_EQ(decodeBitstream18(file, out18), -1);
    EXPECT_EQ(getLastError18(), kErrorWrongMagic);
}

TEST(DecoderTest, WrongVersionSetsTheFamilysLastErrorWhichSurvivesALaterSuccess) {
    Bytes file = tiny16();
    // Byte 11 holds the version, and the other family's number serves as a wrong one.
    file[11] = kVersion18;
    EXPECT_EQ(decodeQuietly(file), nullptr);
    EXPECT_EQ(getLastError16(), kErrorWrongVersion);
    EXPECT_NE(decodeQuietly(tiny16()), nullptr);
    // A success does not reset the last error, so it tells something only after a call that
    // failed.
    EXPECT_EQ(getLastError16(), kErrorWrongVersion);

    file = tiny18();
    file[11] = kVersion16;
    EXPECT_EQ(decodeQuietly(file), nullptr);
    EXPECT_EQ(getLastError18(), kErrorWrongVersion);
}

TEST(DecoderTest, SizesOfZeroOrBelowAreRefused) {
    for (const auto& [width, height] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {4, -1}}) {
        EXPECT_EQ(decodeQuietly(vexaFile(header16(width, height, 0, 16), {bits("11")})), nullptr);
        EXPECT_EQ(decodeQuietly(vexaFile(header18(width, height), {bits("11")})), nullptr);

        // The direct calls get no block data at all and still report the bad size, so the size is
        // judged before a missing stream can matter.
        std::vector<std::uint16_t> out16(16);
        EXPECT_EQ(decodeBitstream16(vexaFile(header16(width, height, 0, 16), {}), out16), -1);
        EXPECT_EQ(getLastError16(), kErrorBadSize);
        std::vector<std::uint32_t> out18(16);
        EXPECT_EQ(decodeBitstream18(vexaFile(header18(width, height), {}), out18), -1);
        EXPECT_EQ(getLastError18(), kErrorBadSize);
    }
}

TEST(DecoderTest, FilesShorterThanTheirHeaderFail) {
    const Bytes whole16 = tiny16();
    // One byte short of the 16-byte header.
    EXPECT_EQ(decodeQuietly(Bytes(whole16.begin(), whole16.begin() + 15)), nullptr);
    const Bytes whole18 = tiny18();
    // Eleven bytes end just before byte 11, the version.
    EXPECT_EQ(decodeQuietly(Bytes(whole18.begin(), whole18.begin() + 11)), nullptr);
}

TEST(DecoderTest, OutputTooSmallForTheHeaderSizesIsRefused) {
    // One element fewer than the 4 x 4 pixels the header asks for.
    std::vector<std::uint16_t> out16(15);
    EXPECT_EQ(decodeBitstream16(tiny16(), out16), -1);
    std::vector<std::uint32_t> out18(15);
    EXPECT_EQ(decodeBitstream18(tiny18(), out18), -1);
}

TEST(DecoderTest, ProbesAndVersions) {
    int width = 0;
    int height = 0;
    // The probe reports the sizes as stored without judging them: -3 keeps its sign, and 300 shows
    // that more than one byte is read. Decoding such a file is refused, so a caller must check the
    // sizes before using them.
    EXPECT_EQ(getHeaderInfo16(vexaFile(header16(-3, 300), {}), &width, &height), 0);
    EXPECT_EQ(width, -3);
    EXPECT_EQ(height, 300);
    // Six bytes end before a whole header, so the probe fails.
    EXPECT_EQ(getHeaderInfo18(Bytes{'V', 'X', 'I', 'M', 1, 0}, &width, &height), -1);

    int version = 0;
    EXPECT_EQ(getVersion16(&version), 0);
    EXPECT_EQ(version, 101);
    EXPECT_EQ(getVersion18(&version), 0);
    EXPECT_EQ(version, 10);
}

// An 18-bit escape of 0x3FFFF in a 1 x 1 image: rotated it stays 0x3FFFF, and the repack gives
// the bytes FF FF 03.
TEST(DecoderTest, EighteenBitWordsRepackInto18RGB) {
    // Mode 00, the escape code 0111 and 18 value bits make 24 bits, exactly three bytes.
    const Bytes file = vexaFile(header18(1, 1), {bits("00 0111 111111111111111111")});
    int width = 0;
    int height = 0;
    const auto pixels = decode18BitImage(file, &width, &height);
    ASSERT_NE(pixels, nullptr);
    // The word is stored lowest byte first, three bytes a pixel, so the third holds just the top
    // two of the 18 bits.
    EXPECT_EQ(pixels[0], 0xFF);
    EXPECT_EQ(pixels[1], 0xFF);
    EXPECT_EQ(pixels[2], 0x03);
}

}  // namespace
}  // namespace vexa
