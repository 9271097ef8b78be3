/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * vexa._vexa: the decoder's C interface for Python. Each decode runs with the GIL released, on a
 * decoder of its own, into a bytearray that the caller then owns; numpy and Pillow wrap that
 * bytearray without copying it.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vexa/vexa.h"

/* Python code gets a header probe and a one-shot decode, both built on vexa_probe. A decode checks
   the header, the caller's pixel limit and the output size before it allocates, then runs the
   decoder straight into the new bytearray. Failures become VexaError instances, raised or, for a
   partial decode, returned beside the pixels. The exception type is process-wide state that module
   initialisation sets before either function can be called. */
static PyObject* VexaError;

/* A value outside the enum matches no case and reaches the final return. */
static const char* coding_name(vexa_coding coding) {
    switch (coding) {
        case VEXA_CODING_LOSSLESS16:
            return "lossless16";
        case VEXA_CODING_LOSSY16:
            return "lossy16";
        case VEXA_CODING_LOSSLESS18:
            return "lossless18";
    }
    return "unknown";
}

/* A VexaError instance carrying the status, its phrase, the reason and the exact rows. */
static PyObject* make_error(vexa_status status, const char* reason, uint32_t rows_decoded) {
    /* The decoder's message can be empty and the probe has none, so the status phrase stands in. */
    if (reason == NULL || reason[0] == '\0') reason = vexa_status_string(status);
    PyObject* error = PyObject_CallFunction(VexaError, "s", reason);
    if (error == NULL) return NULL;
    PyObject* code = PyLong_FromLong((long)status);
    PyObject* phrase = PyUnicode_FromString(vexa_status_string(status));
    PyObject* text = PyUnicode_FromString(reason);
    PyObject* rows = PyLong_FromUnsignedLong(rows_decoded);
    /* The chain stops at the first failure, with that failure's Python exception left set. Any of
       the four objects may be null here, hence the null-tolerant releases below. */
    int failed = code == NULL || phrase == NULL || text == NULL || rows == NULL ||
                 PyObject_SetAttrString(error, "code", code) < 0 ||
                 PyObject_SetAttrString(error, "status", phrase) < 0 ||
                 PyObject_SetAttrString(error, "reason", text) < 0 ||
                 PyObject_SetAttrString(error, "rows_decoded", rows) < 0;
    Py_XDECREF(code);
    Py_XDECREF(phrase);
    Py_XDECREF(text);
    Py_XDECREF(rows);
    if (failed) {
        Py_DECREF(error);
        return NULL;
    }
    return error;
}

/* Returns NULL in every case, so a caller can return the result directly. If building the error
   fails, the exception from that failure stays set instead. */
static PyObject* raise_error(vexa_status status, const char* reason, uint32_t rows_decoded) {
    PyObject* error = make_error(status, reason, rows_decoded);
    if (error != NULL) {
        PyErr_SetObject(VexaError, error);
        /* PyErr_SetObject holds its own reference, so the one from make_error is dropped. */
        Py_DECREF(error);
    }
    return NULL;
}

/* The casts match the format's argument types, as variadic arguments are not converted to them.
   table and qp are -1 where the coding has none: a lossy16 image at qp 30 ends in "lossy16", -1,
   30. */
static PyObject* info_tuple(const vexa_info* info) {
    return Py_BuildValue("(kksii)", (unsigned long)info->width, (unsigned long)info->height,
                         coding_name(info->coding), (int)info->table, (int)info->qp);
}

PyDoc_STRVAR(probe_doc,
             "probe(data) -> (width, height, coding, table, qp)\n\n"
             "Reads the header of a Vexa file held in a bytes-like object.");

static PyObject* vexa_py_probe(PyObject* self, PyObject* arg) {
    (void)self;
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return NULL;
    vexa_info info;
    const vexa_status status = vexa_probe(data.buf, (size_t)data.len, &info);
    /* info holds plain values and no pointer into the file, so the buffer can be released before
       the result is built. */
    PyBuffer_Release(&data);
    if (status != VEXA_OK) return raise_error(status, NULL, 0);
    return info_tuple(&info);
}

PyDoc_STRVAR(decode_doc,
             "decode(data, format, flags=0, max_pixels=0, partial=False)\n"
             "    -> (pixels, (width, height, coding, table, qp), error)\n\n"
             "Decodes into a new bytearray of tightly packed rows. format and flags are the C\n"
             "interface's values. With partial, truncated or damaged data gives the rows decoded\n"
             "before the fault (the rest mid-grey) and the error instead of raising it; error is\n"
             "None otherwise.");

static PyObject* vexa_py_decode(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"data", "format", "flags", "max_pixels", "partial", NULL};
    Py_buffer data;
    int format = 0;
    unsigned int flags = 0;
    /* 0 means no limit. The product of the sides is compared in 64 bits: in 32 bits, 65536 x 65536
       would wrap to 0 and pass. */
    unsigned long long max_pixels = 0;
    int partial = 0;
    /* y* pins the caller's buffer until PyBuffer_Release, so once parsing succeeds every exit goes
       through done. */
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*i|IKp", keywords, &data, &format, &flags,
                                     &max_pixels, &partial))
        return NULL;

    /* These start as null so that done can run from any point; a null result tells Python that an
       exception is set. */
    PyObject* result = NULL;
    PyObject* pixels = NULL;
    vexa_decoder* decoder = NULL;
    vexa_info info;
    vexa_status status = vexa_probe(data.buf, (size_t)data.len, &info);
    if (status != VEXA_OK) {
        raise_error(status, NULL, 0);
        goto done;
    }
    /* The caller's limit is checked before the output is allocated, not only by the decoder. */
    if (max_pixels != 0 && (unsigned long long)info.width * info.height > max_pixels) {
        char reason[160];
        PyOS_snprintf(reason, sizeof reason, "over the limit: %lu x %lu pixels, the limit is %llu",
                      (unsigned long)info.width, (unsigned long)info.height, max_pixels);
        raise_error(VEXA_ERROR_OVER_LIMIT, reason, 0);
        goto done;
    }
    const size_t size = vexa_decoded_size(&info, (vexa_format)format);
    /* Zero covers an unknown format, a format the coding lacks (RGB565 for lossless18) and a size
       beyond size_t. The second test keeps the cast to Py_ssize_t from going negative. */
    if (size == 0 || size > (size_t)PY_SSIZE_T_MAX) {
        raise_error(VEXA_ERROR_INVALID_ARGUMENT,
                    "invalid argument: the pixel format does not exist for this coding", 0);
        goto done;
    }
    /* The new bytes are uninitialised; they reach Python only after a full decode or a partial one
       that fills the missing rows with grey. */
    pixels = PyByteArray_FromStringAndSize(NULL, (Py_ssize_t)size);
    if (pixels == NULL) goto done;
    decoder = vexa_decoder_new(NULL);
    if (decoder == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    /* The partial argument, not this bit in flags, decides below whether a fault is returned or
       raised. */
    if (partial) flags |= VEXA_DECODE_ALLOW_PARTIAL;
    uint8_t* out = (uint8_t*)PyByteArray_AS_STRING(pixels);
    vexa_report report = {0};
    /* Nobody else can reach the new bytearray yet, so it is written without the GIL. */
    PyThreadState* thread = PyEval_SaveThread();
    /* No Python API may be called until the thread state is restored. The input stays valid
       meanwhile because its buffer is still held. */
    vexa_decoder_set_limits(decoder, max_pixels, 0);
    status =
        vexa_decode(decoder, data.buf, (size_t)data.len, (vexa_format)format, flags, out, size, 0);
    vexa_decoder_report(decoder, &report);
    PyEval_RestoreThread(thread);

    if (status == VEXA_OK) {
        /* O adds a reference to pixels, which balances the release at done; N hands over the new
           tuple's only reference. */
        result = Py_BuildValue("(ONO)", pixels, info_tuple(&info), Py_None);
    } else if (partial && (status == VEXA_ERROR_TRUNCATED || status == VEXA_ERROR_DAMAGED ||
                           status == VEXA_ERROR_ESCAPE_OUTSIDE_FILE)) {
        PyObject* error = make_error(status, vexa_decoder_message(decoder), report.rows_decoded);
        /* Here the error is returned as a value and no exception is set. If make_error failed,
           result stays null and its exception reaches the caller. */
        if (error != NULL) result = Py_BuildValue("(ONN)", pixels, info_tuple(&info), error);
    } else {
        /* The message text is copied into Python strings, so it must be read before done frees the
           decoder. */
        raise_error(status, vexa_decoder_message(decoder), report.rows_decoded);
    }

done:
    vexa_decoder_free(decoder);
    Py_XDECREF(pixels);
    PyBuffer_Release(&data);
    return result;
}

/* The cast through void (*)(void) fits a function with a keyword argument into the table's
   two-argument type; METH_KEYWORDS makes Python call it with all three. */
static PyMethodDef methods[] = {{"probe", vexa_py_probe, METH_O, probe_doc},
                                {"decode", (PyCFunction)(void (*)(void))vexa_py_decode,
                                 METH_VARARGS | METH_KEYWORDS, decode_doc},
                                {NULL, NULL, 0, NULL}};

/* The size of -1 says that the module keeps its state in globals, here VexaError, and so does not
   support sub-interpreters. */
static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, .m_name = "vexa._vexa", .m_doc = "The Vexa decoder's C interface.",
    .m_size = -1,          .m_methods = methods,
};

PyMODINIT_FUNC PyInit__vexa(void) {
    PyObject* m = PyModule_Create(&module);
    if (m == NULL) return NULL;
    /* Deriving from ValueError lets callers catch these failures without naming VexaError. */
    VexaError = PyErr_NewExceptionWithDoc(
        "vexa.VexaError",
        "A Vexa file could not be read. .reason is the library's message, .status its phrase for "
        "the status, .code the status number and .rows_decoded the exact leading rows.",
        PyExc_ValueError, NULL);
    /* The module gets a reference of its own, so the static one stays valid for make_error even if
       the attribute is deleted from the module. */
    if (VexaError == NULL || PyModule_AddObjectRef(m, "VexaError", VexaError) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    /* Packed as major, minor and patch: 1.2.3 would give 65536 + 512 + 3 = 66051. */
    const uint32_t version = vexa_version();
    if (PyModule_AddIntConstant(m, "LIBRARY_VERSION", (long)version) < 0 ||
        PyModule_AddIntConstant(m, "FORMAT_RGB888", VEXA_FORMAT_RGB888) < 0 ||
        PyModule_AddIntConstant(m, "FORMAT_BGR888", VEXA_FORMAT_BGR888) < 0 ||
        PyModule_AddIntConstant(m, "FORMAT_RGBA8888", VEXA_FORMAT_RGBA8888) < 0 ||
        PyModule_AddIntConstant(m, "FORMAT_BGRA8888", VEXA_FORMAT_BGRA8888) < 0 ||
        PyModule_AddIntConstant(m, "FLAG_REPLICATE_BITS", VEXA_DECODE_REPLICATE_BITS) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
