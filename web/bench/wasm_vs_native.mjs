// SPDX-License-Identifier: BSD-2-Clause
// WebAssembly decoding in Node against the native library on the 4096 x 4096 mosaic, each coding
// decoded into RGBA8888, as a markdown table of the fastest of RUNS times and their ratios.
//   node web/bench/wasm_vs_native.mjs [RUNS]      (after the release build)
// The mosaic files come from `vexa_bench --write-mosaic` (kept in VEXA_MOSAIC_DIR, by default
// build/release/web/mosaic); the build without SIMD is made here for the comparison.
//   wasm decode()   the module's decode: file copied in, decoded, pixels copied out
//   wasm call       vexa_decode alone, into a buffer made once, as the native timer does
//   native          vexa_decode_timer, the fastest of three in each of the RUNS turns
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bindVexa } from '../src/bindings.js';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = join(webDir, '..', 'build', 'release');
const mosaicDir = process.env.VEXA_MOSAIC_DIR ?? join(buildDir, 'web', 'mosaic');
const runs = Number(process.argv[2] ?? 15);
const codings = ['lossless16', 'lossless18', 'lossy'];
const rgba = 3;

function mosaicFile(coding) {
  const file = join(mosaicDir, `mosaic_${coding}.vxi`);
  if (!existsSync(file)) {
    mkdirSync(mosaicDir, { recursive: true });
    execFileSync(join(buildDir, 'bench', 'vexa_bench'), ['--write-mosaic', mosaicDir], { stdio: 'inherit' });
  }
  return file;
}

async function loadBuild(name) {
  const path = join(webDir, 'dist', name);
  if (!existsSync(path)) execFileSync(process.execPath, [join(webDir, 'build.mjs'), '--no-simd'], { stdio: 'inherit' });
  const wasm = await (await import(path)).default();
  return { wasm, vexa: bindVexa(wasm) };
}

function milliseconds(timeOne) {
  const start = process.hrtime.bigint();
  timeOne();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// vexa_decode alone, into buffers made and filled before the clock starts.
function callTimer(wasm, bytes) {
  const input = wasm._malloc(bytes.length) >>> 0;
  wasm.HEAPU8.set(bytes, input);
  const size = 4096 * 4096 * 4;
  const out = wasm._malloc(size) >>> 0;
  const decoder = wasm._vexa_decoder_new(0);
  const time = () => milliseconds(() => {
    if (wasm._vexa_decode(decoder, input, bytes.length, rgba, 0, out, size, 0) !== 0) throw new Error('decode failed');
  });
  const free = () => {
    wasm._vexa_decoder_free(decoder);
    wasm._free(out);
    wasm._free(input);
  };
  return { time, free };
}

// The fastest of three decodes in a process of its own.
function nativeMilliseconds(file) {
  const output = execFileSync(join(buildDir, 'bench', 'vexa_decode_timer'), [file, '3'], { encoding: 'utf8' });
  return Number(output.split(' ')[0]);
}

const simd = await loadBuild('vexa-wasm.mjs');
const scalar = await loadBuild('vexa-wasm-nosimd.mjs');
console.log(`Machine: ${cpus()[0].model}, ${cpus().length} cores; Node ${process.version}; fastest of ${runs}, ms`);
console.log('');
console.log('| coding | native | wasm SIMD call | wasm SIMD decode() | wasm no-SIMD call | SIMD call / native | SIMD decode() / native | no-SIMD / SIMD call |');
console.log('|---|---:|---:|---:|---:|---:|---:|---:|');
for (const coding of codings) {
  const file = mosaicFile(coding);
  const bytes = new Uint8Array(readFileSync(file));
  const simdCall = callTimer(simd.wasm, bytes);
  const scalarCall = callTimer(scalar.wasm, bytes);
  // The four take turns, so that a change in the machine's load reaches all of them alike.
  const timers = [() => nativeMilliseconds(file), simdCall.time, () => milliseconds(() => simd.vexa.decode(bytes)),
    scalarCall.time];
  const best = timers.map(() => Infinity);
  for (let run = 0; run < runs; run += 1) {
    timers.forEach((time, i) => { best[i] = Math.min(best[i], time()); });
  }
  simdCall.free();
  scalarCall.free();
  const [native, simdMs, simdDecode, scalarMs] = best;
  const ratios = [simdMs / native, simdDecode / native, scalarMs / simdMs].map((r) => r.toFixed(2));
  console.log(`| ${coding} | ${best.map((ms) => ms.toFixed(1)).join(' | ')} | ${ratios.join(' | ')} |`);
}
