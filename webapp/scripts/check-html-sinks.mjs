// Build lint: raw HTML reaches the page only through the one component that
// renders sanitised message markdown.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ALLOWED = new Set(['src/components/Convo/SafeMessageText.tsx']);
const SINKS = /dangerouslySetInnerHTML|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML|document\.write\(/;

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (name === 'generated') continue;
    if (statSync(path).isDirectory()) yield* files(path);
    else if (/\.(tsx?|jsx?)$/.test(name)) yield path;
  }
}

const offenders = [];
for (const file of files(join(root, 'src'))) {
  const rel = relative(root, file);
  if (ALLOWED.has(rel)) continue;
  readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    if (SINKS.test(line)) offenders.push(`${rel}:${i + 1}: ${line.trim()}`);
  });
}
if (offenders.length > 0) {
  console.error('HTML sinks outside SafeMessageText (render text through React or renderMessageMarkdown):');
  offenders.forEach((o) => console.error(`  ${o}`));
  process.exit(1);
}
