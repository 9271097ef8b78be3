// SPDX-License-Identifier: BSD-2-Clause
// The page's decoding worker: one job at a time, in the order they come. A job is
// { id, bytes }; the answers are progress reports, then the picture or the reason it failed, with
// the decodable part where there is one. createVexaModule and bindVexa are bundled before this.
const vexaReady = createVexaModule().then(bindVexa);

function describe(vexa, bytes) {
  try {
    return vexa.info(bytes);
  } catch {
    return null;
  }
}

// Progress goes out once per percent, not once per band.
function progressReporter(id) {
  let lastPercent = -1;
  return (rowsDone, height) => {
    const percent = Math.floor((100 * rowsDone) / height);
    if (percent === lastPercent) return;
    lastPercent = percent;
    self.postMessage({ id, kind: 'progress', fraction: rowsDone / height });
  };
}

self.onmessage = async ({ data: job }) => {
  const vexa = await vexaReady;
  const bytes = new Uint8Array(job.bytes);
  const info = describe(vexa, bytes);
  try {
    const image = vexa.decode(bytes, { allowPartial: true, onProgress: progressReporter(job.id) });
    self.postMessage({ id: job.id, kind: 'decoded', info, image }, [image.data.buffer]);
  } catch (error) {
    const partial = error.partial && error.partial.rowsDecoded > 0 ? error.partial : null;
    self.postMessage({ id: job.id, kind: 'failed', info, message: error.message, partial },
      partial ? [partial.data.buffer] : []);
  }
};
