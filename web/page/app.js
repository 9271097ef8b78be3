// SPDX-License-Identifier: BSD-2-Clause
// The converter page: files dropped or picked are decoded by a worker, one card each, and saved
// as PNG one by one or all in a zip. Nothing leaves the page. The build wraps this file with
// vexaWorkerSource (the worker's whole script) and fflate's zip writer.
'use strict';

const codingLabels = {
  lossless16: () => 'lossless 16-bit',
  lossy16: (info) => `lossy 16-bit, qp ${info.qp}`,
  lossless18: () => 'lossless 18-bit',
};

const gallery = document.getElementById('gallery');
const progress = document.getElementById('progress');
const progressText = document.getElementById('progress-text');
const saveAllButton = document.getElementById('save-all');
const viewer = document.getElementById('viewer');

const worker = new Worker(URL.createObjectURL(new Blob([vexaWorkerSource], { type: 'text/javascript' })));
const jobs = new Map(); // id -> card waiting for its picture
let nextJobId = 0;
let batch = { total: 0, done: 0, current: 0 };

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function formatBytes(count) {
  if (count < 1024) return `${count} bytes`;
  if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KiB`;
  return `${(count / 1024 / 1024).toFixed(1)} MiB`;
}

function pngName(name) {
  return `${name.replace(/\.vxi$/i, '')}.png`;
}

function showProgress() {
  const remaining = batch.total - batch.done;
  progress.hidden = remaining === 0;
  progress.value = batch.total === 0 ? 0 : (batch.done + batch.current) / batch.total;
  progressText.textContent = remaining === 0 ? '' : `Decoding ${batch.done + 1} of ${batch.total}`;
}

function download(blob, name) {
  const link = element('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

const canvasToPng = (canvas) => new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));

function drawImage(image) {
  const canvas = element('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const pixels = new ImageData(new Uint8ClampedArray(image.data.buffer), image.width, image.height);
  canvas.getContext('2d').putImageData(pixels, 0, 0);
  return canvas;
}

function openViewer(card) {
  const full = element('canvas');
  full.width = card.canvas.width;
  full.height = card.canvas.height;
  full.getContext('2d').drawImage(card.canvas, 0, 0);
  viewer.querySelector('.viewer-title').textContent = card.name;
  viewer.querySelector('.viewer-body').replaceChildren(full);
  viewer.showModal();
}

function addCard(name, fileSize) {
  const node = element('figure', 'card');
  node.dataset.state = 'pending';
  node.dataset.name = name;
  const caption = element('figcaption');
  caption.append(element('span', 'name', name), element('span', 'details', formatBytes(fileSize)));
  node.append(element('div', 'thumb', '…'), caption);
  gallery.append(node);
  return { node, name, fileSize, canvas: null };
}

function describeCard(card, info) {
  if (!info) return;
  const details = card.node.querySelector('.details');
  details.textContent =
    `${codingLabels[info.coding](info)} · ${info.width} × ${info.height} · ${formatBytes(card.fileSize)}`;
  card.node.dataset.coding = info.coding;
}

function showPicture(card, image) {
  card.canvas = drawImage(image);
  // Small pictures are enlarged to the thumbnail: their pixels stay sharp.
  card.canvas.classList.toggle('small', image.width < 160 && image.height < 160);
  const thumb = element('button', 'thumb');
  thumb.title = 'Show at full size';
  thumb.append(card.canvas);
  thumb.addEventListener('click', () => openViewer(card));
  card.node.querySelector('.thumb').replaceWith(thumb);
  const save = element('button', 'save', 'Save as PNG');
  save.addEventListener('click', async () => download(await canvasToPng(card.canvas), pngName(card.name)));
  card.node.querySelector('figcaption').append(save);
}

function finishJob(card, answer) {
  describeCard(card, answer.info);
  if (answer.kind === 'decoded') {
    card.node.dataset.state = 'decoded';
    showPicture(card, answer.image);
  } else {
    card.node.dataset.state = answer.partial ? 'damaged' : 'failed';
    const reasons = [answer.message];
    if (answer.partial) {
      showPicture(card, answer.partial);
      reasons.push(`Rows 1 to ${answer.partial.rowsDecoded} of ${answer.partial.height} could be decoded.`);
    } else {
      card.node.querySelector('.thumb').textContent = '✕';
    }
    card.node.querySelector('figcaption').append(...reasons.map((text) => element('p', 'reason', text)));
  }
  saveAllButton.disabled = !gallery.querySelector('canvas');
}

worker.onmessage = ({ data: answer }) => {
  const card = jobs.get(answer.id);
  if (answer.kind === 'progress') {
    batch.current = answer.fraction;
  } else {
    jobs.delete(answer.id);
    finishJob(card, answer);
    batch.done += 1;
    batch.current = 0;
  }
  showProgress();
};

async function addFiles(files) {
  if (batch.done === batch.total) batch = { total: 0, done: 0, current: 0 };
  batch.total += files.length;
  showProgress();
  for (const file of files) {
    const card = addCard(file.name, file.size);
    const id = nextJobId++;
    jobs.set(id, card);
    const bytes = await file.arrayBuffer();
    worker.postMessage({ id, bytes }, [bytes]);
  }
}

// Names in a zip must differ; a repeated name gets a number.
function uniqueNames(names) {
  const seen = new Map();
  return names.map((name) => {
    const count = (seen.get(name) ?? 0) + 1;
    seen.set(name, count);
    return count === 1 ? name : name.replace(/\.png$/, ` (${count}).png`);
  });
}

async function saveAll() {
  const cards = [...gallery.querySelectorAll('.card')].filter((node) => node.querySelector('canvas'));
  const names = uniqueNames(cards.map((node) => pngName(node.dataset.name)));
  const entries = {};
  for (const [index, node] of cards.entries()) {
    const png = await canvasToPng(node.querySelector('canvas'));
    // PNGs are compressed already: stored, not deflated again.
    entries[names[index]] = [new Uint8Array(await png.arrayBuffer()), { level: 0 }];
  }
  download(new Blob([fflate.zipSync(entries)], { type: 'application/zip' }), 'vexa-pictures.zip');
}

document.getElementById('files').addEventListener('change', (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
});
saveAllButton.addEventListener('click', saveAll);
viewer.querySelector('.viewer-close').addEventListener('click', () => viewer.close());
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  addFiles([...event.dataTransfer.files]);
});
