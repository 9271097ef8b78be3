// SPDX-License-Identifier: BSD-2-Clause
// The converter page in headless Chromium, opened from a file and served by python3's
// http.server: pictures fed through the file input come out of the canvases with the native
// converter's pixels, damaged files show their reason, saved PNGs and zips hold the same pixels.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import { launchChromium } from './support/browser.mjs';
import { nativeDecode, outputDir, rgbToRgba, samplesDir } from './support/native.mjs';
import { largePicture, samples, truncatedSample } from './support/pictures.mjs';
import { readPng } from './support/png.mjs';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const pageFile = pathToFileURL(join(webDir, 'index.html')).href;
const screenshot = join(outputDir, 'page-screenshot.png');
const scratch = mkdtempSync(join(tmpdir(), 'vexa-page-'));
const codingLabels = { lossless16: 'lossless 16-bit', lossy16: 'lossy 16-bit, qp', lossless18: 'lossless 18-bit' };

// Cut at byte 400, the lossless18 file keeps its first 12 rows; the lossless16 one loses its
// escape stream, at the end of the file, before any row is whole.
const damaged = join(scratch, 'damaged.vxi');
writeFileSync(damaged, truncatedSample('coffee-32x32-lossless18.vxi', 400));
const damagedRows = 12;
const cutEscapes = join(scratch, 'cut-escapes.vxi');
writeFileSync(cutEscapes, truncatedSample('coffee-32x32-lossless16.vxi', 400));
const notVexa = join(scratch, 'notes.vxi');
writeFileSync(notVexa, 'a text file with the wrong extension\n');

let chromium;
before(async () => {
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function openPage(url) {
  const page = await chromium.browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  await page.goto(url);
  return { page, problems };
}

async function feed(page, paths) {
  await (await page.$('#files')).uploadFile(...paths);
  await page.waitForFunction((count) =>
    document.querySelectorAll('.card:not([data-state="pending"])').length === count,
  { timeout: 120000 }, paths.length);
}

// Each card's state, caption and canvas size, with a digest of the canvas's pixels.
function readCards(page) {
  return page.evaluate(async () => Promise.all([...document.querySelectorAll('.card')].map(async (card) => {
    const canvas = card.querySelector('canvas');
    const read = { name: card.dataset.name, state: card.dataset.state, text: card.innerText };
    if (!canvas) return read;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', pixels));
    return { ...read, width: canvas.width, height: canvas.height,
      sha256: [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join(''),
      firstRows: Array.from(pixels.subarray(0, canvas.width * 4 * Math.min(canvas.height, 32))) };
  })));
}

function assertSamplesShown(cards) {
  for (const sample of samples()) {
    const card = cards.find((c) => c.name === sample.name);
    const native = nativeDecode(sample.path);
    assert.equal(card.state, 'decoded', sample.name);
    assert.ok(card.text.includes(codingLabels[sample.coding]), card.text);
    assert.ok(card.text.includes(`${native.width} × ${native.height}`), card.text);
    assert.equal(card.sha256, sha256(rgbToRgba(native.rgb)), `${sample.name}: the canvas's pixels`);
  }
}

// While the worker decodes, the page keeps painting frames and shows the progress bar.
function watchProgress(page) {
  return page.evaluate(() => {
    window.progressFrames = [];
    const bar = document.getElementById('progress');
    const sample = () => {
      window.progressFrames.push(bar.hidden ? null : bar.value);
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
}

describe('opened from a file', () => {
  test('shows every picture with the native pixels, damaged files with their reason', async () => {
    const { page, problems } = await openPage(pageFile);
    const big = largePicture(4096, 'lossless16');
    await watchProgress(page);
    await feed(page, [big, ...samples().map((s) => s.path), damaged, cutEscapes, notVexa]);
    const cards = await readCards(page);
    assertSamplesShown(cards);

    const bigCard = cards.find((c) => c.name === 'pattern-4096-lossless16.vxi');
    assert.equal(bigCard.sha256, sha256(rgbToRgba(nativeDecode(big).rgb)));
    const frames = await page.evaluate(() => window.progressFrames);
    assert.ok(frames.filter((value) => value !== null && value < 1).length >= 3,
      `frames painted while decoding: ${frames.length}`);
    assert.equal(frames.at(-1), null, 'the progress bar goes when the batch is done');

    const damagedCard = cards.find((c) => c.name === 'damaged.vxi');
    assert.equal(damagedCard.state, 'damaged');
    assert.ok(damagedCard.text.includes('truncated: the data ends at byte 400'), damagedCard.text);
    assert.ok(damagedCard.text.includes(`Rows 1 to ${damagedRows} of 32 could be decoded.`), damagedCard.text);
    const exact = damagedRows * 32 * 4;
    const whole = rgbToRgba(nativeDecode(join(samplesDir, 'coffee-32x32-lossless18.vxi')).rgb);
    assert.deepEqual(damagedCard.firstRows.slice(0, exact), Array.from(whole.subarray(0, exact)),
      'the kept rows are the whole picture\'s');
    assert.notDeepEqual(damagedCard.firstRows.slice(exact), Array.from(whole.subarray(exact)));

    for (const [name, reason] of [['cut-escapes.vxi', 'escape stream outside the file: block (0, 0)'],
      ['notes.vxi', 'not a Vexa file: no VXIM magic at byte 0']]) {
      const card = cards.find((c) => c.name === name);
      assert.deepEqual([card.state, card.width], ['failed', undefined], name);
      assert.ok(card.text.includes(reason), card.text);
    }

    assert.deepEqual(problems, []);
    mkdirSync(dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });
    await page.close();
  });

  test('Save as PNG and Save all give the pictures\' pixels', async () => {
    const { page } = await openPage(pageFile);
    const downloads = mkdtempSync(join(scratch, 'downloads-'));
    const session = await chromium.browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const picked = samples().slice(0, 3);
    await feed(page, [...picked.map((s) => s.path), notVexa]);

    const downloaded = async (name) => {
      const path = join(downloads, name);
      for (let waited = 0; !existsSync(path); waited += 50) {
        if (waited > 10000) assert.fail(`no download ${name}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return readFileSync(path);
    };
    const expectedRgba = (sample) => sha256(rgbToRgba(nativeDecode(sample.path).rgb));

    await page.click(`.card[data-name="${picked[0].name}"] .save`);
    const png = readPng(await downloaded(picked[0].name.replace(/vxi$/, 'png')));
    assert.equal(sha256(png.rgba), expectedRgba(picked[0]));

    await page.click('#save-all');
    const entries = unzipSync(new Uint8Array(await downloaded('vexa-pictures.zip')));
    assert.deepEqual(Object.keys(entries).sort(), picked.map((s) => s.name.replace(/vxi$/, 'png')).sort());
    for (const sample of picked) {
      assert.equal(sha256(readPng(entries[sample.name.replace(/vxi$/, 'png')]).rgba), expectedRgba(sample));
    }
    await page.close();
  });

  test('a click on a thumbnail shows the picture at full size', async () => {
    const { page } = await openPage(pageFile);
    const sample = samples().find((s) => s.name === 'gradient.vxi');
    await feed(page, [sample.path]);
    await page.click('.card .thumb');
    const shown = await page.evaluate(() => {
      const canvas = document.querySelector('#viewer[open] canvas');
      return canvas && [canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight];
    });
    assert.deepEqual(shown, [48, 32, 48, 32]);
    await page.close();
  });
});

describe('served by python3 -m http.server', () => {
  let server;
  let origin;
  before(async () => {
    server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', webDir],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    origin = await new Promise((resolve, reject) => {
      server.on('error', reject);
      server.stdout.on('data', (chunk) => {
        const port = /port (\d+)/.exec(chunk.toString())?.[1];
        if (port) resolve(`http://127.0.0.1:${port}`);
      });
    });
  });
  after(() => server?.kill());

  test('shows every picture with the native pixels', async () => {
    const { page, problems } = await openPage(`${origin}/index.html`);
    await feed(page, samples().map((s) => s.path));
    assertSamplesShown(await readCards(page));
    assert.deepEqual(problems, []);
    await page.close();
  });
});
