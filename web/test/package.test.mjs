// SPDX-License-Identifier: BSD-2-Clause
// The package as a user gets it: `npm pack`, installed into a project of its own (no registry
// needed, it has no dependencies), imported by name from Node and type-checked by TypeScript.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { samples } from './support/pictures.mjs';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const project = mkdtempSync(join(tmpdir(), 'vexa-consumer-'));
const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: 'pipe' });
let packed;

before(() => {
  [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', project], webDir));
  writeFileSync(join(project, 'package.json'), '{ "name": "consumer", "private": true, "type": "module" }');
  npm(['install', '--offline', '--no-audit', '--no-fund', join(project, packed.filename)], project);
});

after(() => rmSync(project, { recursive: true, force: true }));

test('the tarball holds the module, its types and the inlined wasm, and nothing else', () => {
  assert.deepEqual(packed.files.map((file) => file.path).sort(),
    ['dist/vexa-wasm.mjs', 'index.d.ts', 'index.js', 'package.json', 'src/bindings.js']);
});

test('the installed package decodes by its name', () => {
  const sample = samples().find((s) => s.name === 'coffee-32x32-lossless18.vxi');
  const script = `import { decode } from 'vexa-decoder';
    import { readFileSync } from 'node:fs';
    const image = await decode(readFileSync(${JSON.stringify(sample.path)}));
    console.log(JSON.stringify([image.width, image.height, image.data.length]));`;
  const output = execFileSync(process.execPath, ['--input-type=module', '-e', script], { cwd: project, encoding: 'utf8' });
  assert.deepEqual(JSON.parse(output), [32, 32, 32 * 32 * 4]);
});

test('a user\'s TypeScript compiles against the types under --strict', () => {
  copyFileSync(join(webDir, 'test', 'consumer', 'usage.ts'), join(project, 'usage.ts'));
  const tsc = join(webDir, 'node_modules', 'typescript', 'bin', 'tsc');
  const args = [tsc, '--strict', '--noEmit', '--target', 'es2022', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', 'usage.ts'];
  try {
    execFileSync(process.execPath, args, { cwd: project, encoding: 'utf8', stdio: 'pipe' });
  } catch (error) {
    assert.fail(`tsc: ${error.stdout}${error.stderr}`);
  }
});
