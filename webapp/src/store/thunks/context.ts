import type { KorvoWebChannel } from '../../apis/webChannel/KorvoWebChannel';
import type { FetchClient } from '../../apis/webFetch/fetchClient';
import type { MessageCaches } from '../../lib/cache/MessageCaches';
import type { Message } from '../../lib/models';

/** What the asynchronous actions reach: the channel, the fetch worker and the caches. */
export interface ThunkContext {
  channel: KorvoWebChannel;
  fetch: FetchClient;
  caches: MessageCaches<Message>;
}
