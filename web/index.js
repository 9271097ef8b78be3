// SPDX-License-Identifier: BSD-2-Clause
// vexa-decoder: Vexa still images decoded by the library's WebAssembly build, in browsers and
// Node.js alike. The module is instantiated once, on first use.
import createVexaModule from './dist/vexa-wasm.mjs';
import { bindVexa, VexaError } from './src/bindings.js';

let loading = null;

export function loadVexa() {
  loading ??= createVexaModule().then(bindVexa);
  return loading;
}

export async function decode(bytes, options) {
  return (await loadVexa()).decode(bytes, options);
}

export async function info(bytes) {
  return (await loadVexa()).info(bytes);
}

export { VexaError };
