// Writes dist/version.json, which the shell reads to know which page it carries.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(root, 'dist');
const pkg = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));

function* files(dir) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else if (name !== 'version.json') yield path;
  }
}

const hash = createHash('sha256');
for (const file of files(dist)) {
  hash.update(relative(dist, file));
  hash.update(readFileSync(file));
}
writeFileSync(join(dist, 'version.json'),
  `${JSON.stringify({ version: pkg.version, contentHash: hash.digest('hex').slice(0, 16) })}\n`);
