// The production bundle carries neither test hook nor raw test seams.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const dist = process.argv[2] ?? 'dist';
const FORBIDDEN = ['__KORVO_TEST_HOOKS__', 'korvowebBase:', 'channelTransportHook'];
let failed = 0;
let checked = 0;
function* files(dir) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) yield* files(p);
    else yield p;
  }
}
for (const file of files(dist)) {
  checked += 1;
  const text = readFileSync(file, 'latin1');
  for (const word of FORBIDDEN) {
    if (text.includes(word)) {
      console.error(`${file} contains ${word}`);
      failed += 1;
    }
  }
}
const version = JSON.parse(readFileSync(join(dist, 'version.json'), 'utf8'));
if (!version.version || !version.contentHash) {
  console.error('version.json lacks version or contentHash');
  failed += 1;
}
console.log(`${checked - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
