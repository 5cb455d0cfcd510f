// The in-WebEngine check needs the native message-list bridge and korvoweb
// router, and a test host that loads dist/ from the client's resources.
// Until those exist in the client, say so and skip (CTest reads 77 as skipped).
import { existsSync } from 'node:fs';

const host = process.env.KORVO_WEBENGINE_TEST_HOST;
if (!host || !existsSync(host)) {
  console.log('SKIPPED: the in-WebEngine check waits for the "Message-list bridge", "korvoweb router", '
    + '"Shell start-up" and "Bridge actions and conversations" work; no WebEngine test host is built yet.');
  process.exit(77);
}
console.error('A WebEngine test host was named but this check does not drive it yet.');
process.exit(1);
