// Generates the collection decoders from the root proto/ folder. Skips the
// work when the generated files are newer than every .proto file.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const protoDir = resolve(root, '..', 'proto');
const outDir = join(root, 'src/lib/protobuf/generated');
const js = join(outDir, 'korvo.js');
const dts = join(outDir, 'korvo.d.ts');
const collections = ['MessageCollection', 'UserCollection', 'ConvoCollection',
  'ConvoListCollection', 'FileCollection', 'LinkCollection'];

const newestProto = Math.max(...readdirSync(protoDir).filter((f) => f.endsWith('.proto'))
  .map((f) => statSync(join(protoDir, f)).mtimeMs));
if (existsSync(js) && existsSync(dts) && statSync(dts).mtimeMs >= newestProto
    && statSync(js).mtimeMs >= newestProto) {
  process.exit(0);
}
mkdirSync(outDir, { recursive: true });
const bin = (name) => join(root, 'node_modules/.bin', name);
execFileSync(bin('pbjs'), ['-t', 'static-module', '-w', 'es6', '--force-number', '--no-create',
  '--no-verify', '--no-convert', '--no-delimited', '-p', protoDir, '-o', js,
  ...collections.map((c) => join(protoDir, `${c}.proto`))], { stdio: 'inherit' });
execFileSync(bin('pbts'), ['-o', dts, js], { stdio: 'inherit' });
