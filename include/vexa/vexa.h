/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The Vexa decoder's C interface.
 *
 * Usable from C99, C++ and any foreign-function interface. Every function is reentrant: any
 * number of images decode at once on any number of threads, each through its own vexa_decoder.
 * One vexa_decoder must not be used by two threads at the same time. Nothing here prints, aborts
 * or exits; every failure comes back as a vexa_status, and the decoder keeps a message that names
 * the reason and where it was found.
 *
 * Buffers always come with their lengths, and no read or write leaves them, whatever the bytes of
 * the file. See docs/api.md for the pixel layouts, the statuses and an example.
 */
#ifndef VEXA_VEXA_H
#define VEXA_VEXA_H

#include <stddef.h>
#include <stdint.h>

#if defined(VEXA_SHARED)
#if defined(_WIN32)
#if defined(VEXA_BUILDING)
#define VEXA_C_API __declspec(dllexport)
#else
#define VEXA_C_API __declspec(dllimport)
#endif
#else
#define VEXA_C_API __attribute__((visibility("default")))
#endif
#else
#define VEXA_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of every call. VEXA_OK is 0; every failure is positive. */
typedef enum vexa_status {
    VEXA_OK = 0,
    VEXA_ERROR_INVALID_ARGUMENT = 1,    /* a null pointer, an unknown format or flag, a stride
                                           shorter than a row, a format the coding lacks */
    VEXA_ERROR_NOT_VEXA = 2,            /* no "VXIM" magic (an empty file, another format) */
    VEXA_ERROR_UNSUPPORTED_VERSION = 3, /* the version byte is not that of the family */
    VEXA_ERROR_UNSUPPORTED_CODING = 4,  /* type byte other than 1 or 2 (3: old encoder) */
    VEXA_ERROR_BAD_SIZE = 5,            /* a width or height of zero or below */
    VEXA_ERROR_TRUNCATED = 6,           /* the file ends before its header or its data */
    VEXA_ERROR_DAMAGED = 7,             /* data that no encoder writes (a bad code, qp > 51) */
    VEXA_ERROR_ESCAPE_OUTSIDE_FILE = 8, /* the escape stream lies beyond the end of the file */
    VEXA_ERROR_OVER_LIMIT = 9,          /* the image exceeds a limit set by the caller */
    VEXA_ERROR_NO_MEMORY = 10,          /* an allocation failed (the file may be valid) */
    VEXA_ERROR_BUFFER_TOO_SMALL = 11,   /* the output buffer cannot hold the image */
    VEXA_ERROR_ABORTED = 12             /* the band callback asked to stop */
} vexa_status;

/* A fixed English phrase for each status ("truncated", "not a Vexa file", ...); never null. */
VEXA_C_API const char* vexa_status_string(vexa_status status);

/* The library's version as (major << 16) | (minor << 8) | patch. */
VEXA_C_API uint32_t vexa_version(void);

/* The three codings of the format. */
typedef enum vexa_coding {
    VEXA_CODING_LOSSLESS16 = 1, /* RGB565, lossless */
    VEXA_CODING_LOSSY16 = 2,    /* RGB565, lossy */
    VEXA_CODING_LOSSLESS18 = 3  /* RGB666, lossless */
} vexa_coding;

/* Pixel formats of the output. Unless the flag VEXA_DECODE_REPLICATE_BITS is given, the 8-bit
 * formats widen each channel by a left shift, as the converter does (a 5-bit 31 becomes 248, a
 * 6-bit 63 becomes 252). */
typedef enum vexa_format {
    VEXA_FORMAT_RGB888 = 1,   /* bytes R, G, B */
    VEXA_FORMAT_BGR888 = 2,   /* bytes B, G, R (the order of BMP rows) */
    VEXA_FORMAT_RGBA8888 = 3, /* bytes R, G, B, 255 */
    VEXA_FORMAT_BGRA8888 = 4, /* bytes B, G, R, 255 */
    VEXA_FORMAT_RGB565 = 5,   /* 16-bit family only: the stored value, 2 bytes, low byte first;
                                 red in bits 15..11, green 10..5, blue 4..0 */
    VEXA_FORMAT_18RGB = 6     /* 18-bit family only: 3 bytes per pixel; byte 0 = red 5..0 in bits
                                 7..2 and green 5..4 in bits 1..0; byte 1 = green 3..0 in bits
                                 7..4 and blue 5..2 in bits 3..0; byte 2 = blue 1..0 in bits 1..0,
                                 bits 7..2 zero */
} vexa_format;

/* Bytes per pixel of a format, or 0 for an unknown one. */
VEXA_C_API size_t vexa_format_bytes_per_pixel(vexa_format format);

/* Decode flags, or-ed together. */
enum {
    /* 8-bit formats: repeat the high bits into the new low bits, so full intensity stays 255. */
    VEXA_DECODE_REPLICATE_BITS = 1u << 0,
    /* On truncated or damaged data, keep the rows decoded before the fault and fill the others
     * with mid-grey; the status still names the fault, and vexa_report.rows_decoded tells how
     * many leading rows are exact. Without it, a failed decode leaves the output unspecified. */
    VEXA_DECODE_ALLOW_PARTIAL = 1u << 1
};

/* What the header says, read without decoding. */
typedef struct vexa_info {
    uint32_t width;
    uint32_t height;
    vexa_coding coding;
    int32_t table;             /* lossless16: 0 for delta table A, 1 for table B; otherwise -1 */
    int32_t qp;                /* lossy16: the quantiser parameter 0..51; otherwise -1 */
    vexa_format native_format; /* VEXA_FORMAT_RGB565 or VEXA_FORMAT_18RGB */
} vexa_info;

/* Reads and checks the header of a file of size bytes. On VEXA_OK *info is filled; on any
 * failure it is left as it was. Thread-safe, allocates nothing. */
VEXA_C_API vexa_status vexa_probe(const uint8_t* data, size_t size, vexa_info* info);

/* Bytes a decode of the image into the format needs with rows packed tightly
 * (width * height * bytes per pixel), or 0 for an unknown format, a format the coding lacks,
 * or a size beyond size_t. */
VEXA_C_API size_t vexa_decoded_size(const vexa_info* info, vexa_format format);

/* Memory of a decoder: all its allocations go through these when given. */
typedef struct vexa_allocator {
    void* (*alloc)(void* user, size_t size); /* null when no memory is left */
    void (*free)(void* user, void* pointer);
    void* user;
} vexa_allocator;

/* A decoder: holds the caller's limits and the report and message of its last decode. */
typedef struct vexa_decoder vexa_decoder;

/* A new decoder, or null when no memory is left. allocator may be null (the system's). The
 * allocator, when given, is copied and must stay usable for the decoder's lifetime. */
VEXA_C_API vexa_decoder* vexa_decoder_new(const vexa_allocator* allocator);
VEXA_C_API void vexa_decoder_free(vexa_decoder* decoder);

/* Limits checked after the header is read and before anything is allocated; 0 means none.
 * max_pixels bounds width * height; max_bytes bounds the decoder's own memory for one decode
 * (scratch buffers, not the caller's output). Exceeding either gives VEXA_ERROR_OVER_LIMIT. */
VEXA_C_API vexa_status vexa_decoder_set_limits(vexa_decoder* decoder, uint64_t max_pixels,
                                               uint64_t max_bytes);

/* Threads that one decode may use: 0 or 1 (the default) decode on the caller's thread alone. With
 * 2 or more, a large lossy image is parsed on a second thread, started for that decode, while the
 * caller's thread rebuilds its pixels; more than 2 gain nothing over 2 at present. The other
 * codings and small images ignore it. Every result is the same as on one thread: the pixels, the
 * status, the report and the message, and the limits (the second thread's memory counts against
 * max_bytes and comes from the decoder's allocator). Negative counts are an invalid argument. */
VEXA_C_API vexa_status vexa_decoder_set_threads(vexa_decoder* decoder, int threads);

/* Decodes into the caller's buffer out of out_size bytes. stride is the distance in bytes from
 * the start of one row to the next; 0 means tightly packed, a negative stride stores the image
 * bottom-up (row 0 at the end of the buffer: out points at the buffer's start in every case).
 * |stride| must be at least width * bytes per pixel; padding bytes between rows are left alone. */
VEXA_C_API vexa_status vexa_decode(vexa_decoder* decoder, const uint8_t* data, size_t size,
                                   vexa_format format, uint32_t flags, uint8_t* out,
                                   size_t out_size, ptrdiff_t stride);

/* Receives finished rows, top to bottom: row_count rows starting at image row first_row, each
 * stride bytes after the previous one, in the format asked for. The rows are valid only during
 * the call. Return 0 to go on, anything else to stop the decode with VEXA_ERROR_ABORTED. */
typedef int (*vexa_band_callback)(void* user, uint32_t first_row, uint32_t row_count,
                                  const uint8_t* rows, size_t stride);

/* Decodes band by band, handing each finished band of rows to callback, so that the caller never
 * holds the whole image, nor does the decoder: its memory is a window of a few rows and one band
 * in the format asked for, whatever the height. With VEXA_DECODE_ALLOW_PARTIAL the bands after a
 * fault come mid-grey. */
VEXA_C_API vexa_status vexa_decode_bands(vexa_decoder* decoder, const uint8_t* data, size_t size,
                                         vexa_format format, uint32_t flags,
                                         vexa_band_callback callback, void* user);

/* What the last decode found. Offsets are bytes from the start of the file. */
typedef struct vexa_report {
    vexa_status status;
    uint32_t rows_decoded;   /* leading rows that are exact (all of them on success) */
    uint64_t bitstream_end;  /* one past the last byte the bitstream used */
    uint64_t escape_end;     /* lossless16: one past the escape stream's last byte; else 0 */
    uint64_t trailing_bytes; /* bytes after everything the image uses */
    uint64_t fault_offset;   /* where the fault was found; 0 without one */
    int32_t fault_block_x;   /* the 4 x 4 block being decoded at the fault, or -1 */
    int32_t fault_block_y;
} vexa_report;

/* The report of the decoder's last decode (zeros before the first). */
VEXA_C_API vexa_status vexa_decoder_report(const vexa_decoder* decoder, vexa_report* report);

/* The message of the last decode: "" after success, else the reason and where, such as
 * "truncated: the data ends at byte 1834, in block (3, 7)". Valid until the decoder's next call. */
VEXA_C_API const char* vexa_decoder_message(const vexa_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VEXA_H */
