// SPDX-License-Identifier: BSD-2-Clause
// A user's code against the installed package's types; it must compile under --strict.
import { decode, info, loadVexa, VexaError, type DecodedImage, type VexaInfo } from 'vexa-decoder';

export async function thumbnail(bytes: Uint8Array): Promise<ImageData> {
  const image: DecodedImage = await decode(bytes);
  return new ImageData(image.data, image.width, image.height);
}

export async function rgbRow(bytes: ArrayBuffer, row: number): Promise<Uint8Array> {
  const image = await decode(bytes, { format: 'rgb', replicateBits: true });
  return image.data.subarray(row * image.width * 3, (row + 1) * image.width * 3);
}

export async function describe(bytes: Uint8Array): Promise<string> {
  try {
    const header: VexaInfo = await info(bytes);
    return `${header.coding} ${header.width}x${header.height} qp ${header.qp ?? '-'}`;
  } catch (error) {
    if (error instanceof VexaError) return `${error.code}: ${error.message}`;
    throw error;
  }
}

export async function rowsBeforeFault(bytes: Uint8Array): Promise<number> {
  const vexa = await loadVexa();
  try {
    vexa.decode(bytes, { allowPartial: true, onProgress: (done: number, height: number) => done / height });
    return -1;
  } catch (error) {
    return error instanceof VexaError ? (error.partial?.rowsDecoded ?? 0) : 0;
  }
}
