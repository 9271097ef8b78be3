// SPDX-License-Identifier: BSD-2-Clause
// The native tools the WebAssembly build is checked against: VexaToBmp decodes, VexaEncode makes
// pictures. CTest passes their paths and the build folder; by hand they are looked for in
// build/release. The tests' own files go to the build folder's web/.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const buildDir = process.env.VEXA_BUILD_DIR ?? join(repoDir, 'build', 'release');
export const outputDir = join(buildDir, 'web');
export const samplesDir = join(repoDir, 'samples');
const vexaToBmp = process.env.VEXA_TO_BMP ?? join(buildDir, 'tool', 'VexaToBmp');
const vexaEncode = process.env.VEXA_ENCODE ?? join(buildDir, 'encoder', 'VexaEncode');

// Tightly packed RGB rows, top to bottom, of a 24-bit BMP.
export function readBmp(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const pixelsAt = view.getUint32(10, true);
  const width = view.getInt32(18, true);
  const storedHeight = view.getInt32(22, true);
  const height = Math.abs(storedHeight);
  const rowBytes = (width * 3 + 3) & ~3;
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    const from = pixelsAt + (storedHeight > 0 ? height - 1 - y : y) * rowBytes;
    for (let x = 0; x < width; x += 1) {
      const to = (y * width + x) * 3;
      rgb[to] = bytes[from + x * 3 + 2];
      rgb[to + 1] = bytes[from + x * 3 + 1];
      rgb[to + 2] = bytes[from + x * 3];
    }
  }
  return { width, height, rgb };
}

// What the native converter makes of a file: its pixels, or null when it refuses the file.
export function nativeDecode(vxiPath) {
  const directory = mkdtempSync(join(tmpdir(), 'vexa-native-'));
  try {
    const copy = join(directory, basename(vxiPath));
    copyFileSync(vxiPath, copy);
    try {
      execFileSync(vexaToBmp, [copy], { stdio: 'pipe' });
    } catch {
      return null;
    }
    return readBmp(readFileSync(copy.replace(/...$/, 'bmp')));
  } finally {
    rmSync(directory, { recursive: true, force: true });
  }
}

export function encode(inputPath, outputPath, mode) {
  execFileSync(vexaEncode, ['--mode', mode, inputPath, outputPath], { stdio: 'pipe' });
}

export function rgbToRgba(rgb) {
  const rgba = new Uint8Array((rgb.length / 3) * 4);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    rgba[j] = rgb[i];
    rgba[j + 1] = rgb[i + 1];
    rgba[j + 2] = rgb[i + 2];
    rgba[j + 3] = 255;
  }
  return rgba;
}
