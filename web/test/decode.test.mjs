// SPDX-License-Identifier: BSD-2-Clause
// The ES module in Node: every sample and coding gives the native converter's pixels, in both
// formats and both decoding paths; damaged files throw with the library's reason.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { decode, info, loadVexa, VexaError } from '../index.js';
import { nativeDecode, rgbToRgba } from './support/native.mjs';
import { codingOfName, largePicture, samples, truncatedSample } from './support/pictures.mjs';

function firstDifference(actual, expected, channels, width) {
  for (let i = 0; i < expected.length; i += 1) {
    if (actual[i] !== expected[i]) {
      const pixel = Math.floor(i / channels);
      return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) channel ${i % channels}: ` +
        `${actual[i]}, expected ${expected[i]}`;
    }
  }
  return null;
}

function assertPixels(image, expected, channels) {
  assert.equal(image.data.length, expected.length);
  assert.equal(firstDifference(image.data, expected, channels, image.width), null);
}

// What VEXA_DECODE_REPLICATE_BITS makes of the converter's shifted channels.
function replicated(rgb, coding) {
  const depths = coding === 'lossless18' ? [6, 6, 6] : [5, 6, 5];
  return rgb.map((value, i) => value | (value >> depths[i % 3]));
}

describe('every sample decodes to the native converter\'s pixels', () => {
  for (const sample of samples()) {
    test(sample.name, async () => {
      const bytes = new Uint8Array(readFileSync(sample.path));
      const native = nativeDecode(sample.path);
      const expected = await info(bytes);
      assert.deepEqual([expected.width, expected.height, expected.coding],
        [native.width, native.height, sample.coding]);
      assertPixels(await decode(bytes, { format: 'rgb' }), native.rgb, 3);
      const rgba = await decode(bytes);
      assert.ok(rgba.data instanceof Uint8ClampedArray);
      assertPixels(rgba, rgbToRgba(native.rgb), 4);
      const seen = [];
      const banded = await decode(bytes.buffer, { format: 'rgb', onProgress: (done) => seen.push(done) });
      assertPixels(banded, native.rgb, 3);
      assert.equal(seen.at(-1), native.height);
      assertPixels(await decode(bytes, { format: 'rgb', replicateBits: true }),
        replicated(native.rgb, sample.coding), 3);
    });
  }
});

test('info reads what the header says', async () => {
  const lossy = await info(readFileSync(samples().find((s) => s.coding === 'lossy16').path));
  assert.equal(lossy.table, null);
  assert.ok(Number.isInteger(lossy.qp) && lossy.qp >= 0 && lossy.qp <= 51);
  const lossless = await info(readFileSync(samples().find((s) => s.coding === 'lossless16').path));
  assert.ok(['A', 'B'].includes(lossless.table));
  assert.equal(lossless.qp, null);
});

describe('4096 x 4096 pictures decode to the native converter\'s pixels', () => {
  for (const mode of ['lossless16', 'lossless18', 'lossy']) {
    test(mode, async () => {
      const path = largePicture(4096, mode);
      const image = await decode(readFileSync(path), { format: 'rgb' });
      assert.deepEqual([image.width, image.height], [4096, 4096]);
      assertPixels(image, nativeDecode(path).rgb, 3);
      assert.equal((await info(readFileSync(path))).coding, codingOfName(mode));
    });
  }
});

const gradient = readFileSync(samples().find((s) => s.name === 'gradient.vxi').path);

function withByte(offset, value) {
  const copy = new Uint8Array(gradient);
  copy[offset] = value;
  return copy;
}

function assertVexaError(code, message) {
  return (error) => {
    assert.ok(error instanceof VexaError);
    assert.equal(error.code, code);
    assert.match(error.message, message);
    assert.ok(error.message.startsWith(error.reason));
    return true;
  };
}

describe('damaged files throw with the library\'s reason', () => {
  const headerFaults = [
    ['an empty file', new Uint8Array(0), 'not-vexa', /^not a Vexa file: the file is empty$/],
    ['another format', new TextEncoder().encode('GIF89a, not a Vexa file'), 'not-vexa', /no VXIM magic/],
    ['a header cut short', gradient.subarray(0, 12), 'truncated', /^truncated: the header ends at byte 12/],
    ['an old encoder\'s type', withByte(8, 3), 'unsupported-coding', /old encoder/],
    ['an unknown type', withByte(8, 9), 'unsupported-coding', /type 9/],
    ['another version', withByte(11, 0x66), 'unsupported-version', /^unsupported version: 102/],
    ['a width of zero', withByte(4, 0), 'bad-size', /^bad size: 0 x 32/],
  ];
  for (const [name, bytes, code, message] of headerFaults) {
    test(name, async () => {
      await assert.rejects(decode(bytes), assertVexaError(code, message));
      await assert.rejects(info(bytes), assertVexaError(code, message));
    });
  }

  // A cut lossless16 file loses the escape stream at its end first.
  const cut = gradient.subarray(0, 40);
  test('data cut short', async () => {
    await assert.rejects(decode(cut), assertVexaError('escape-outside-file', /^escape stream outside the file: .*byte/));
    assert.equal((await info(cut)).width, 48);
  });

  test('arguments that are not a file or a format', async () => {
    await assert.rejects(decode('VXIM'), TypeError);
    await assert.rejects(decode(gradient, { format: 'bgr' }), RangeError);
  });

  test('one failure leaves the module usable', async () => {
    const vexa = await loadVexa();
    assert.throws(() => vexa.decode(gradient.subarray(0, 40)), VexaError);
    assert.equal(vexa.decode(gradient).width, 48);
  });
});

// Rows before the fault are exact and the rest mid-grey.
describe('a damaged file gives its decodable part on request', () => {
  for (const sample of samples().filter((s) => s.name.startsWith('coffee'))) {
    test(sample.name, async () => {
      const whole = readFileSync(sample.path);
      const cut = truncatedSample(sample.name, Math.floor(whole.length * 0.6));
      const error = await decode(cut, { format: 'rgb', allowPartial: true }).then(() => null, (thrown) => thrown);
      assert.ok(error instanceof VexaError);
      if (sample.name.includes('lossless16')) {
        // Its escape stream, at the end, is lost before any row is whole.
        assert.equal(error.code, 'escape-outside-file');
        return;
      }
      const { partial } = error;
      assert.ok(partial.rowsDecoded < partial.height);
      const rowBytes = partial.width * 3;
      const exact = partial.rowsDecoded * rowBytes;
      assert.equal(firstDifference(partial.data.subarray(0, exact),
        nativeDecode(sample.path).rgb.subarray(0, exact), 3, partial.width), null);
      const rest = new Set(partial.data.subarray(exact));
      assert.equal(rest.size, 1, 'the rows after the fault are one grey');
    });
  }
});
