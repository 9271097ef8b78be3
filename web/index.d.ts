// SPDX-License-Identifier: BSD-2-Clause
// Types of vexa-decoder (TypeScript 5.7 or later, for typed arrays over ArrayBuffer).

export type VexaCoding = 'lossless16' | 'lossy16' | 'lossless18';

export interface VexaInfo {
  width: number;
  height: number;
  coding: VexaCoding;
  /** lossless16: the delta table the file uses; otherwise null. */
  table: 'A' | 'B' | null;
  /** lossy16: the quantiser parameter 0..51; otherwise null. */
  qp: number | null;
}

/** 'rgba': 4 bytes a pixel, alpha 255, ready for ImageData. 'rgb': 3 bytes a pixel. */
export type VexaFormat = 'rgba' | 'rgb';

export interface DecodeOptions<F extends VexaFormat = 'rgba'> {
  format?: F;
  /** Repeat each channel's high bits into its new low bits, so that full intensity is 255. */
  replicateBits?: boolean;
  /** On damaged or truncated data, attach the rows decoded before the fault to the error. */
  allowPartial?: boolean;
  /** Called as rows complete, top to bottom; decoding goes band by band when it is given. */
  onProgress?: (rowsDone: number, height: number) => void;
}

export interface DecodedImage<F extends VexaFormat = 'rgba'> {
  width: number;
  height: number;
  /** Rows top to bottom, tightly packed. */
  data: F extends 'rgba' ? Uint8ClampedArray<ArrayBuffer> : Uint8Array<ArrayBuffer>;
}

export interface PartialImage<F extends VexaFormat = VexaFormat> extends DecodedImage<F> {
  /** Leading rows that are exact; the rows after them are filled mid-grey. */
  rowsDecoded: number;
}

export type VexaErrorCode =
  | 'invalid-argument' | 'not-vexa' | 'unsupported-version' | 'unsupported-coding' | 'bad-size'
  | 'truncated' | 'damaged' | 'escape-outside-file' | 'over-limit' | 'no-memory'
  | 'buffer-too-small' | 'aborted';

/** Every failure of the decoder: message is the library's, e.g.
 * "truncated: the data ends at byte 1834, in block (3, 7)". */
export class VexaError extends Error {
  name: 'VexaError';
  /** The library's vexa_status. */
  status: number;
  code: VexaErrorCode;
  /** The status as a fixed phrase, such as "truncated". */
  reason: string;
  /** With allowPartial, for damaged or truncated data. */
  partial?: PartialImage;
}

export interface Vexa {
  info(bytes: Uint8Array | ArrayBuffer): VexaInfo;
  decode<F extends VexaFormat = 'rgba'>(bytes: Uint8Array | ArrayBuffer,
                                        options?: DecodeOptions<F>): DecodedImage<F>;
  /** The library's version, "major.minor.patch". */
  version: string;
}

/** The instantiated module, whose calls are synchronous. */
export function loadVexa(): Promise<Vexa>;

export function decode<F extends VexaFormat = 'rgba'>(bytes: Uint8Array | ArrayBuffer,
                                                      options?: DecodeOptions<F>): Promise<DecodedImage<F>>;

export function info(bytes: Uint8Array | ArrayBuffer): Promise<VexaInfo>;
