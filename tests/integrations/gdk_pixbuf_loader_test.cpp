// SPDX-License-Identifier: BSD-2-Clause
// The loader through real gdk-pixbuf: GDK_PIXBUF_MODULE_FILE names a loaders.cache that
// gdk-pixbuf-query-loaders wrote for the built module and the system's loaders, so the
// converter's BMP is read by gdk-pixbuf's own BMP loader and a JPEG by its JPEG loader;
// XDG_DATA_DIRS names a MIME database with image/x-vexa, through which gdk-pixbuf picks the loader.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_tool.h"
#include "vexa/vexa.h"

namespace {

using vexa::test::readBytes;
using vexa::test::runTool;
using vexa::test::ScratchDir;
using vexa::test::writeBytes;
namespace fs = std::filesystem;

// Set before gdk-pixbuf or GIO read them, which they do on first use.
const bool environmentSet = [] {
    // This initialiser runs before main, so ahead of every test. The last argument 1 makes setenv
    // replace values inherited from the shell, and setenv copies its strings, so passing
    // temporaries is fine.
    const std::string dir = VEXA_PIXBUF_ENVIRONMENT;
    setenv("GDK_PIXBUF_MODULE_FILE", (dir + "/loaders.cache").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir + "/share").c_str(), 1);
    // XDG_DATA_HOME is searched ahead of XDG_DATA_DIRS, so it is redirected too; otherwise a MIME
    // database in the user's home could change which type a file gets.
    setenv("XDG_DATA_HOME", (dir + "/home").c_str(), 1);
    return true;
}();

std::vector<fs::path> samples() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(fs::path(VEXA_SOURCE_DIR) / "samples"))
        if (entry.path().extension() == ".vxi") paths.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting keeps the order of the cases the same on
    // every machine.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Drops one reference instead of destroying the object. unique_ptr skips the deleter for null, so
// a failed load never reaches g_object_unref.
struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Result of either load path: a pixbuf with an empty error and code -1, or the message and code of
// the GError.
struct Loaded {
    Pixbuf pixbuf;
    std::string error;  // empty when it loaded
    int code = -1;
};

Loaded loadFile(const fs::path& path) {
    GError* error = nullptr;
    Loaded loaded;
    loaded.pixbuf.reset(gdk_pixbuf_new_from_file(path.c_str(), &error));
    if (error != nullptr) {
        // The code is meaningful only within its domain, so a file-system error, for example,
        // fails here instead of being compared as a pixbuf code.
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        loaded.error = error->message;
        loaded.code = error->code;
        g_error_free(error);
    }
    return loaded;
}

// Feeds bytes to a loader in small pieces, as a viewer reading a stream does.
Loaded loadIncrementally(const std::vector<std::uint8_t>& bytes, const char* type,
                         std::size_t piece = 7) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    EXPECT_NE(loader, nullptr) << (error != nullptr ? error->message : "");
    Loaded loaded;
    bool ok = true;
    // The last piece is cut to what remains: 20 bytes go in as 7, 7 and 6. The loop ends at the
    // first refused write, leaving its reason in error.
    for (std::size_t at = 0; ok && at < bytes.size(); at += piece)
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(piece, bytes.size() - at),
                                     &error);
    // A loader has to be closed before its last reference goes, even after a failed write. That
    // second close passes nullptr because error already holds the write's failure, and a GError
    // that is set must not be set again.
    if (ok)
        ok = gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    if (ok) {
        // The loader owns the pixbuf it returns, so an extra reference is taken here to keep it
        // alive past the unref of the loader below. On failure any partial pixbuf is left behind
        // and loaded.pixbuf stays null.
        loaded.pixbuf.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
    } else {
        loaded.error = error->message;
        loaded.code = error->code;
        g_error_free(error);
    }
    g_object_unref(loader);
    return loaded;
}

// Rows of 3-byte pixels without the rowstride padding.
std::vector<std::uint8_t> rgbRows(GdkPixbuf* pixbuf) {
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rows;
    // Copies width * 3 bytes from each row start, so at width 10 a row gives 30 bytes whatever the
    // stride. The last row may lack padding, and this never reads beyond its pixels.
    for (int y = 0; y < height; ++y)
        rows.insert(rows.end(), pixels + y * stride, pixels + y * stride + width * 3);
    return rows;
}

// The converter's pixels for a file, read from its BMP by gdk-pixbuf's BMP loader.
std::vector<std::uint8_t> converterPixels(const fs::path& path) {
    // The pixels are copied into a vector before the directory and its BMP are removed. A failed
    // conversion gives an empty vector, which cannot equal the rows of a loaded image.
    ScratchDir dir;
    fs::copy_file(path, dir / "in.vxi");
    EXPECT_EQ(runTool(dir.path(), VEXA_TO_BMP_PATH, {"in.vxi"}).exitStatus, 0);
    const Loaded bmp = loadFile(dir / "in.bmp");
    EXPECT_TRUE(bmp.error.empty()) << bmp.error;
    return bmp.pixbuf ? rgbRows(bmp.pixbuf.get()) : std::vector<std::uint8_t>{};
}

// Works out the expected reason from the library itself: a file refused by the probe gives the
// status text, otherwise a strict decode runs and the decoder's own message is taken. The decode
// status is ignored since only the message matters.
std::string libraryMessage(const std::vector<std::uint8_t>& bytes) {
    vexa_info info{};
    if (const vexa_status status = vexa_probe(bytes.data(), bytes.size(), &info); status != VEXA_OK)
        return vexa_status_string(status);
    vexa_decoder* decoder = vexa_decoder_new(nullptr);
    std::vector<std::uint8_t> out(vexa_decoded_size(&info, VEXA_FORMAT_RGB888));
    vexa_decode(decoder, bytes.data(), bytes.size(), VEXA_FORMAT_RGB888, 0, out.data(), out.size(),
                0);
    // Copied into a string before the decoder that holds the text is freed.
    std::string message = vexa_decoder_message(decoder);
    vexa_decoder_free(decoder);
    return message;
}

TEST(GdkPixbufLoader, IsRegisteredForTheTypeAndExtension) {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* vexa = nullptr;
    for (GSList* item = formats; item != nullptr; item = item->next) {
        auto* format = static_cast<GdkPixbufFormat*>(item->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::string(name) == "vexa") vexa = format;
        g_free(name);
    }
    // Frees only the list nodes; the formats belong to gdk-pixbuf, so vexa stays valid afterwards.
    // The names and string arrays are copies and are freed here.
    g_slist_free(formats);
    ASSERT_NE(vexa, nullptr) << "GDK_PIXBUF_MODULE_FILE does not list the Vexa loader";
    gchar** types = gdk_pixbuf_format_get_mime_types(vexa);
    gchar** extensions = gdk_pixbuf_format_get_extensions(vexa);
    EXPECT_STREQ(types[0], "image/x-vexa");
    EXPECT_STREQ(extensions[0], "vxi");
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(vexa));
    g_strfreev(types);
    g_strfreev(extensions);
}

TEST(GdkPixbufLoader, EverySampleHasTheConverterPixelsFromAFileOrAStream) {
    for (const fs::path& path : samples()) {
        SCOPED_TRACE(path.filename().string());
        const auto expected = converterPixels(path);
        int width = 0;
        int height = 0;
        // Reads the size without a full load, so the checks below also show that the announced
        // size matches the loaded one.
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
        ASSERT_NE(format, nullptr);
        gchar* name = gdk_pixbuf_format_get_name(format);
        EXPECT_STREQ(name, "vexa");
        g_free(name);

        const Loaded file = loadFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        EXPECT_EQ(gdk_pixbuf_get_width(file.pixbuf.get()), width);
        EXPECT_EQ(gdk_pixbuf_get_height(file.pixbuf.get()), height);
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(file.pixbuf.get()));
        EXPECT_EQ(rgbRows(file.pixbuf.get()), expected);

        const Loaded stream = loadIncrementally(readBytes(path), "vexa");
        ASSERT_TRUE(stream.error.empty()) << stream.error;
        EXPECT_EQ(rgbRows(stream.pixbuf.get()), expected);
    }
}

TEST(GdkPixbufLoader, LoadsAtARequestedSize) {
    const fs::path path = fs::path(VEXA_SOURCE_DIR) / "samples" / "gradient.vxi";  // 48 x 32
    // With the aspect kept, the smaller factor wins: 48 x 32 into 24 x 24 scales by min(24/48,
    // 24/32) = 0.5 to 24 x 16, and into 96 x 96 by 2 to 96 x 64. Without it the requested size is
    // taken exactly.
    struct Case {
        int width, height;
        gboolean keepAspect;
        int wantWidth, wantHeight;
    };
    for (const Case c :
         {Case{24, 24, TRUE, 24, 16}, Case{96, 96, TRUE, 96, 64}, Case{10, 30, FALSE, 10, 30}}) {
        GError* error = nullptr;
        Pixbuf pixbuf(gdk_pixbuf_new_from_file_at_scale(path.c_str(), c.width, c.height,
                                                        c.keepAspect, &error));
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), c.wantWidth);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), c.wantHeight);
    }
}

TEST(GdkPixbufLoader, DamagedFilesGiveAnErrorWithTheLibraryReason) {
    const auto sound =
        readBytes(fs::path(VEXA_SOURCE_DIR) / "samples" / "coffee-32x32-lossless18.vxi");
    std::vector<std::vector<std::uint8_t>> damaged;
    // Cuts from near the start of the file to a single missing byte; the last one still has to
    // fail because a lossless sample ends in a byte with a used bit.
    for (const std::size_t keep :
         {std::size_t{12}, std::size_t{20}, sound.size() / 2, sound.size() - 1})
        damaged.emplace_back(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(keep));
    auto badQp =
        readBytes(fs::path(VEXA_SOURCE_DIR) / "samples" / "coffee-32x32-lossy.vxi");  // qp at 10
    // The length stays whole here, so this case fails on a value and not on truncation.
    badQp[10] = 60;
    damaged.push_back(badQp);
    ScratchDir dir;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const fs::path path = dir / ("damaged" + std::to_string(i) + ".vxi");
        writeBytes(path, damaged[i]);
        const std::string reason = "Vexa image: " + libraryMessage(damaged[i]);
        const Loaded file = loadFile(path);
        EXPECT_EQ(file.pixbuf, nullptr);
        // gdk-pixbuf puts the file's name before the loader's message.
        EXPECT_TRUE(file.error.ends_with("”: " + reason)) << file.error;
        EXPECT_EQ(file.code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        const Loaded stream = loadIncrementally(damaged[i], "vexa");
        // No file name is involved in a stream, so the message must equal the reason exactly, not
        // just end with it.
        EXPECT_EQ(stream.error, reason);
    }
}

// A program reading through GdkPixbufLoader keeps the pixbuf after the error: the rows before
// the fault, exactly as a sound file has them.
TEST(GdkPixbufLoader, ATruncatedFileStillGivesItsFirstRowsToALoader) {
    const auto sound = readBytes(fs::path(VEXA_SOURCE_DIR) / "samples" / "gradient.vxi");
    const std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + 2 * sound.size() / 3);
    vexa_info info{};
    ASSERT_EQ(vexa_probe(cut.data(), cut.size(), &info), VEXA_OK);
    std::vector<std::uint8_t> rows(vexa_decoded_size(&info, VEXA_FORMAT_RGB888));
    vexa_decoder* decoder = vexa_decoder_new(nullptr);
    // Decodes the same cut bytes directly to learn how many rows are sound. The report must be
    // read before the decoder is freed.
    vexa_decode(decoder, cut.data(), cut.size(), VEXA_FORMAT_RGB888, VEXA_DECODE_ALLOW_PARTIAL,
                rows.data(), rows.size(), 0);
    vexa_report report{};
    vexa_decoder_report(decoder, &report);
    vexa_decoder_free(decoder);
    // With zero rows the comparison at the end would cover no bytes and pass without testing
    // anything.
    ASSERT_GT(report.rows_decoded, 0u);

    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vexa", nullptr);
    // The write must succeed and the fault appear only at close, since until then more bytes could
    // still arrive.
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, cut.data(), cut.size(), &error));
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, ("Vexa image: " + libraryMessage(cut)).c_str());
    g_error_free(error);
    // Borrowed from the loader, so its rows are copied before the unref at the end.
    GdkPixbuf* partial = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(partial, nullptr);
    const auto got = rgbRows(partial);
    // Bytes covered by the decoded rows: at width 48 a row is 144 bytes, so 10 rows would make
    // 1440. Rows after these are not compared.
    const std::size_t exact = std::size_t{report.rows_decoded} * info.width * 3;
    const auto whole =
        rgbRows(loadFile(fs::path(VEXA_SOURCE_DIR) / "samples" / "gradient.vxi").pixbuf.get());
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(exact), whole.begin()));
    g_object_unref(loader);
}

// gdk-pixbuf asks GIO for the type of the bytes first and trusts the name only when the bytes
// are inconclusive: a JPEG named .vxi stays a JPEG, and the Vexa loader refuses its bytes.
TEST(GdkPixbufLoader, AJpegNamedVxiIsRefused) {
    ScratchDir dir;
    Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16));
    // The colour is packed as RRGGBBAA; the last byte has no effect because this pixbuf has no
    // alpha channel.
    gdk_pixbuf_fill(picture.get(), 0x3366ccff);
    const fs::path path = dir / "photo.vxi";
    ASSERT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "jpeg", nullptr, nullptr));

    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "jpeg");
    g_free(name);
    // Naming the type skips detection, so the Vexa loader itself gets the JPEG bytes. They must
    // give UNKNOWN_TYPE, unlike damaged Vexa files, which give CORRUPT_IMAGE.
    const Loaded forced = loadIncrementally(readBytes(path), "vexa");
    EXPECT_EQ(forced.pixbuf, nullptr);
    EXPECT_EQ(forced.code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
    EXPECT_EQ(forced.error, "Vexa image: not a Vexa file");
}

// Without the extension the type comes from the bytes.
TEST(GdkPixbufLoader, FindsVexaBytesWithoutTheExtension) {
    ScratchDir dir;
    fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "samples" / "gradient.vxi", dir / "picture");
    const Loaded file = loadFile(dir / "picture");
    ASSERT_TRUE(file.error.empty()) << file.error;
    EXPECT_EQ(gdk_pixbuf_get_width(file.pixbuf.get()), 48);
}

// The loader says it is thread-safe; viewers then load several pictures at once.
TEST(GdkPixbufLoader, ThreadsLoadAtOnce) {
    const auto paths = samples();
    // Filled on this thread before the others start and only read afterwards, so it needs no lock.
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& path : paths) expected.push_back(rgbRows(loadFile(path).pixbuf.get()));
    // One counter per thread: writes to separate int elements do not race, and a failure shows
    // which thread had it.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it; the rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Staggers the threads: with 5 samples, thread 3 in round 4 loads number 7 % 5 = 2
                // while thread 4 loads number 3.
                const std::size_t which = static_cast<std::size_t>(t + round) % paths.size();
                const Loaded loaded = loadFile(paths[which]);
                if (!loaded.pixbuf || rgbRows(loaded.pixbuf.get()) != expected[which])
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
