// SPDX-License-Identifier: BSD-2-Clause
// The decoder's JavaScript face over its WebAssembly build: bytes in, pixels out, each failure an
// exception that carries the library's status and message. Shared by the ES module and the
// page's worker, so it uses nothing but the module it is given.

const formatCodes = { rgba: 3, rgb: 1 };
const codingNames = { 1: 'lossless16', 2: 'lossy16', 3: 'lossless18' };
const statusCodes = [
  'ok', 'invalid-argument', 'not-vexa', 'unsupported-version', 'unsupported-coding', 'bad-size',
  'truncated', 'damaged', 'escape-outside-file', 'over-limit', 'no-memory', 'buffer-too-small',
  'aborted',
];
// Faults in the data itself, after which the rows before the fault can still be shown.
const dataFaults = new Set([6, 7, 8]);
const replicateBitsFlag = 1;
const allowPartialFlag = 2;
// Sizes of the C structs in this 32-bit build; their fields are read by offset below.
const infoBytes = 24;
const reportBytes = 48;

export class VexaError extends Error {
  constructor(message, status, reason, partial) {
    super(message);
    this.name = 'VexaError';
    this.status = status;
    this.code = statusCodes[status] ?? 'unknown';
    this.reason = reason;
    if (partial) this.partial = partial;
  }
}

export function bindVexa(wasm) {
  const heap = () => wasm.HEAPU8; // replaced whenever the memory grows
  const view = (pointer, length) => new DataView(heap().buffer, pointer, length);

  function allocate(size) {
    const pointer = wasm._malloc(Math.max(size, 1)) >>> 0;
    if (pointer === 0) throw new VexaError(`out of memory: ${size} bytes needed`, 10, 'out of memory');
    return pointer;
  }

  function withBlocks(sizes, use) {
    const pointers = [];
    try {
      for (const size of sizes) pointers.push(allocate(size));
      return use(...pointers);
    } finally {
      for (const pointer of pointers) wasm._free(pointer);
    }
  }

  // C strings are read as bytes and decoded here, never through the runtime's string helpers.
  function readString(pointer) {
    const bytes = heap();
    let end = pointer;
    while (bytes[end] !== 0) end += 1;
    return new TextDecoder().decode(bytes.slice(pointer, end));
  }

  const statusString = (status) => readString(wasm._vexa_status_string(status) >>> 0);

  function readInfo(pointer) {
    const fields = view(pointer, infoBytes);
    const table = fields.getInt32(12, true);
    const qp = fields.getInt32(16, true);
    return {
      width: fields.getUint32(0, true),
      height: fields.getUint32(4, true),
      coding: codingNames[fields.getInt32(8, true)],
      table: table < 0 ? null : 'AB'[table],
      qp: qp < 0 ? null : qp,
    };
  }

  function toBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    throw new TypeError('the file must be a Uint8Array or an ArrayBuffer');
  }

  function withFile(bytes, use) {
    const file = toBytes(bytes);
    return withBlocks([file.length], (pointer) => {
      heap().set(file, pointer);
      return use(pointer, file.length);
    });
  }

  // The probe gives only a status; a decode of the same bytes stops at the same header fault and
  // its message says where. Should it stop elsewhere, the status's phrase is the message.
  function headerError(status, data, size) {
    const decoder = wasm._vexa_decoder_new(0);
    try {
      const same = wasm._vexa_decode(decoder, data, size, formatCodes.rgba, 0, data, 0, 0) === status;
      const message = same ? readString(wasm._vexa_decoder_message(decoder) >>> 0) : '';
      return new VexaError(message || statusString(status), status, statusString(status));
    } finally {
      wasm._vexa_decoder_free(decoder);
    }
  }

  function probe(data, size) {
    return withBlocks([infoBytes], (infoPointer) => {
      const status = wasm._vexa_probe(data, size, infoPointer);
      if (status !== 0) throw headerError(status, data, size);
      return readInfo(infoPointer);
    });
  }

  function info(bytes) {
    return withFile(bytes, probe);
  }

  // Decodes band by band so that each band can be reported; the rows land where a whole decode
  // would put them.
  function decodeInBands(decoder, file, format, flags, out, rowBytes, height, onProgress) {
    let thrown = null;
    const band = wasm.addFunction((user, firstRow, rowCount, rows, stride) => {
      try {
        for (let row = 0; row < rowCount; row += 1) {
          const from = (rows >>> 0) + row * stride;
          heap().copyWithin(out + (firstRow + row) * rowBytes, from, from + rowBytes);
        }
        onProgress(firstRow + rowCount, height);
        return 0;
      } catch (error) {
        thrown = error;
        return 1;
      }
    }, 'iiiiii');
    try {
      const status = wasm._vexa_decode_bands(decoder, file.pointer, file.size, format, flags, band, 0);
      if (thrown) throw thrown;
      return status;
    } finally {
      wasm.removeFunction(band);
    }
  }

  function decodeFile(file, options) {
    const picture = probe(file.pointer, file.size);
    const format = formatCodes[options.format ?? 'rgba'];
    if (format === undefined) throw new RangeError(`unknown format ${options.format}; use rgba or rgb`);
    const bytesPerPixel = format === formatCodes.rgba ? 4 : 3;
    const rowBytes = picture.width * bytesPerPixel;
    const size = rowBytes * picture.height;
    if (size > 0xffffffff) {
      throw new VexaError(`out of memory: ${picture.width} x ${picture.height} needs ${size} bytes`, 10,
        statusString(10));
    }
    const flags = (options.replicateBits ? replicateBitsFlag : 0) |
      (options.allowPartial ? allowPartialFlag : 0);
    const decoder = wasm._vexa_decoder_new(0);
    if (decoder === 0) throw new VexaError('out of memory: no decoder', 10, statusString(10));
    try {
      return withBlocks([size, reportBytes], (out, report) => {
        const status = options.onProgress
          ? decodeInBands(decoder, file, format, flags, out, rowBytes, picture.height, options.onProgress)
          : wasm._vexa_decode(decoder, file.pointer, file.size, format, flags, out, size, 0);
        const image = () => {
          const pixels = heap().slice(out, out + size);
          const data = format === formatCodes.rgba ? new Uint8ClampedArray(pixels.buffer) : pixels;
          return { width: picture.width, height: picture.height, data };
        };
        if (status === 0) return image();
        wasm._vexa_decoder_report(decoder, report);
        const rowsDecoded = view(report, reportBytes).getUint32(4, true);
        const partial = options.allowPartial && dataFaults.has(status) ? { ...image(), rowsDecoded } : null;
        throw new VexaError(readString(wasm._vexa_decoder_message(decoder) >>> 0), status,
          statusString(status), partial);
      });
    } finally {
      wasm._vexa_decoder_free(decoder);
    }
  }

  function decode(bytes, options = {}) {
    return withFile(bytes, (pointer, size) => decodeFile({ pointer, size }, options));
  }

  const version = wasm._vexa_version();
  return {
    info,
    decode,
    version: `${version >>> 16}.${(version >>> 8) & 255}.${version & 255}`,
  };
}
