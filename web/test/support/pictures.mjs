// SPDX-License-Identifier: BSD-2-Clause
// Pictures for the tests: the repository's samples, damaged copies of them, and a large picture
// made once by the native encoder and kept in the build folder.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encode, outputDir, samplesDir } from './native.mjs';

export const codingOfName = (name) =>
  name.includes('lossy') ? 'lossy16' : name.includes('lossless18') ? 'lossless18' : 'lossless16';

export function samples() {
  return readdirSync(samplesDir).filter((name) => name.endsWith('.vxi')).sort()
    .map((name) => ({ name, path: join(samplesDir, name), coding: codingOfName(name) }));
}

export const fixturesDir = join(outputDir, 'test-pictures');

// A 24-bit BMP of width x height: smooth gradients crossed by noise, so that every coding has
// work to do on every block.
function patternBmp(width, height) {
  const rowBytes = (width * 3 + 3) & ~3;
  const bmp = Buffer.alloc(54 + rowBytes * height);
  bmp.write('BM', 0);
  bmp.writeUInt32LE(bmp.length, 2);
  bmp.writeUInt32LE(54, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(width, 18);
  bmp.writeInt32LE(-height, 22);
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  let seed = 12345;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noise = (seed >>> 24) & 31;
      const at = 54 + y * rowBytes + x * 3;
      bmp[at] = ((x >> 4) + noise) & 255;
      bmp[at + 1] = ((y >> 4) ^ (x >> 5)) & 255;
      bmp[at + 2] = (((x + y) >> 5) + (noise >> 1)) & 255;
    }
  }
  return bmp;
}

// The path of a side x side picture in the coding, made on first use.
export function largePicture(side, mode) {
  const vxi = join(fixturesDir, `pattern-${side}-${mode}.vxi`);
  if (existsSync(vxi)) return vxi;
  mkdirSync(fixturesDir, { recursive: true });
  const bmp = join(fixturesDir, `pattern-${side}.bmp`);
  // Test files run in parallel processes: each writes under its own name, then renames.
  const part = `.${process.pid}.part`;
  if (!existsSync(bmp)) {
    writeFileSync(bmp + part, patternBmp(side, side));
    renameSync(bmp + part, bmp);
  }
  encode(bmp, vxi + part, mode);
  renameSync(vxi + part, vxi);
  return vxi;
}

// The first bytes of a sample, cut in the middle of its data.
export function truncatedSample(name, keep) {
  return readFileSync(join(samplesDir, name)).subarray(0, keep);
}
