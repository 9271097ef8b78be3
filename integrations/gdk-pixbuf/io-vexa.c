/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * gdk-pixbuf loader for Vexa images, on the decoder's C interface. The format has no
 * progressive order worth showing, so the loader gathers the bytes and decodes once they are all
 * there, straight into the pixbuf's rows.
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "vexa/vexa.h"

/* Bytes arrive in pieces and collect in one growing array. Nothing is decoded until the stop call,
   which probes the header, asks the size callback, decodes the image into a new pixbuf and then
   announces it. The context made at the start carries the callbacks and the bytes between calls,
   so the order is begin, then the increments, then stop, which frees the context whatever the
   outcome. Decoder statuses become GError codes on the way out. */
typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    /* Owned by the context: created in vexa_begin_load, released in vexa_stop_load. */
    GByteArray* data;
} VexaContext;

static gpointer vexa_begin_load(GdkPixbufModuleSizeFunc size_func,
                                GdkPixbufModulePreparedFunc prepared_func,
                                GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                                GError** error) {
    (void)error;
    VexaContext* context = g_new0(VexaContext, 1);
    context->size_func = size_func;
    context->prepared_func = prepared_func;
    context->updated_func = updated_func;
    context->user_data = user_data;
    context->data = g_byte_array_new();
    return context;
}

static gboolean vexa_load_increment(gpointer data, const guchar* buf, guint size, GError** error) {
    (void)error;
    VexaContext* context = data;
    /* The bytes are copied, so buf need not outlive the call. Growing may move the array, so
       pointers into it are taken only once loading has stopped. */
    g_byte_array_append(context->data, buf, size);
    return TRUE;
}

/* A bad size, truncated data and any other status not named here count as a corrupt image. */
static gint error_code(vexa_status status) {
    switch (status) {
        case VEXA_ERROR_NO_MEMORY:
            return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        case VEXA_ERROR_NOT_VEXA:
        case VEXA_ERROR_UNSUPPORTED_VERSION:
        case VEXA_ERROR_UNSUPPORTED_CODING:
            return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        default:
            return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

/* message may be null, as after a failed probe, when no decoder exists yet; the fixed phrase of
   the status then takes its place. */
static void set_error(GError** error, vexa_status status, const char* message) {
    g_set_error(error, GDK_PIXBUF_ERROR, error_code(status), "Vexa image: %s",
                message != NULL && message[0] != '\0' ? message : vexa_status_string(status));
}

/* Faults in the pixel data, after which a partial decode still leaves rows to show. The header has
   passed vexa_probe by then, so truncated means that the data was cut. */
static gboolean is_partial(vexa_status status) {
    return status == VEXA_ERROR_TRUNCATED || status == VEXA_ERROR_DAMAGED ||
           status == VEXA_ERROR_ESCAPE_OUTSIDE_FILE;
}

static gboolean decode_all(VexaContext* context, GError** error) {
    const guint8* bytes = context->data->data;
    const gsize length = context->data->len;
    vexa_info info;
    vexa_status status = vexa_probe(bytes, length, &info);
    if (status != VEXA_OK) {
        set_error(error, status, NULL);
        return FALSE;
    }
    /* GdkPixbuf takes signed sizes, so the casts below need values no larger than G_MAXINT. */
    if (info.width > G_MAXINT || info.height > G_MAXINT) {
        set_error(error, VEXA_ERROR_BAD_SIZE, NULL);
        return FALSE;
    }
    gint width = (gint)info.width;
    gint height = (gint)info.height;
    if (context->size_func != NULL) {
        gint wanted_width = width;
        gint wanted_height = height;
        /* Only a zero answer changes anything here: for other wanted sizes the pixbuf keeps the
           file's own width and height. */
        context->size_func(&wanted_width, &wanted_height, context->user_data);
        /* A zero size asks only for the header. */
        if (wanted_width == 0 || wanted_height == 0) return TRUE;
    }

    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Vexa image: no memory for %d x %d pixels", width, height);
        return FALSE;
    }
    /* Rows may be padded: at width 5 a row holds 15 bytes, but the stride may be 16. The last row
       can lack that padding, so the buffer length is asked for rather than computed as rowstride *
       height. */
    const gint rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    guint buffer_length = 0;
    guint8* pixels = gdk_pixbuf_get_pixels_with_length(pixbuf, &buffer_length);

    vexa_decoder* decoder = vexa_decoder_new(NULL);
    if (decoder == NULL) {
        g_object_unref(pixbuf);
        set_error(error, VEXA_ERROR_NO_MEMORY, NULL);
        return FALSE;
    }
    /* Damaged or cut files still show what came before the fault, as other loaders do. */
    status = vexa_decode(decoder, bytes, length, VEXA_FORMAT_RGB888, VEXA_DECODE_ALLOW_PARTIAL,
                         pixels, buffer_length, rowstride);
    gboolean shown = status == VEXA_OK || is_partial(status);
    if (shown) {
        /* A partial image is announced like a whole one, prepared before updated, yet the function
           still returns FALSE with the error set. */
        if (context->prepared_func != NULL)
            context->prepared_func(pixbuf, NULL, context->user_data);
        if (context->updated_func != NULL)
            context->updated_func(pixbuf, 0, 0, width, height, context->user_data);
    }
    /* The message belongs to the decoder, so it is formatted into the error before the decoder is
       freed. */
    if (status != VEXA_OK) set_error(error, status, vexa_decoder_message(decoder));
    vexa_decoder_free(decoder);
    g_object_unref(pixbuf);
    return status == VEXA_OK;
}

static gboolean vexa_stop_load(gpointer data, GError** error) {
    VexaContext* context = data;
    const gboolean result = decode_all(context, error);
    g_byte_array_unref(context->data);
    g_free(context);
    return result;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = vexa_begin_load;
    module->stop_load = vexa_stop_load;
    module->load_increment = vexa_load_increment;
}

/* In each mask a space means the byte must match and an x means it is ignored. Bytes 0..3, 8 and
   11 are thus compared: type 1 needs version 101 ('e') and type 2 needs version 10 ('\n'). The
   arrays are static because info keeps pointers to them after the return. */
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    /* "VXIM", the sides, the type byte and the version byte of that type. */
    static GdkPixbufModulePattern signature[] = {
        {(char*)"VXIMxxxx\001xxe", (char*)"    xxxx xx ", 100},
        {(char*)"VXIMxxxx\002xx\n", (char*)"    xxxx xx ", 100},
        {NULL, NULL, 0}};
    static gchar* mime_types[] = {(gchar*)"image/x-vexa", NULL};
    static gchar* extensions[] = {(gchar*)"vxi", NULL};

    info->name = (gchar*)"vexa";
    info->signature = signature;
    info->description = (gchar*)"Vexa image";
    info->mime_types = mime_types;
    info->extensions = extensions;
    /* The C interface decodes any number of images at once, each on its own decoder. */
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar*)"BSD-2-Clause";
}
