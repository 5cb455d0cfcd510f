import {
  decodeConvo, decodeConvoList, decodeMessages, decodeUsers,
} from '../../lib/protobuf/decode';
import { Message, MessagePage, User } from '../../lib/models';
import { isLoggerProduction, logger } from '../../utils/logger';
import { korvowebUrl } from './korvowebBase';

export const PAGINATED_MAX_ATTEMPTS = 3;
export const PAGINATED_RETRY_STEP_MS = 200;
const ID_HASH = /^[A-Za-z0-9+/=_-]{8,128}$/;

type Headers = Record<string, string>;

async function request(url: string, headers?: Headers): Promise<Response> {
  const response = await fetch(url, headers ? { headers } : undefined);
  if (!response.ok) {
    const where = isLoggerProduction() ? '' : ` ${url}`;
    throw new Error(`Response failed with status: ${response.status} ${response.statusText}${where}`);
  }
  return response;
}

async function bytes(url: string, headers?: Headers): Promise<Uint8Array> {
  return new Uint8Array(await (await request(url, headers)).arrayBuffer());
}

async function json<T = any>(url: string, headers?: Headers): Promise<T> {
  return (await request(url, headers)).json() as Promise<T>;
}

/** Prefixes every failure with the function's name. */
function named<A extends unknown[], R>(name: string, fn: (...args: A) => Promise<R>) {
  return async (...args: A): Promise<R> => {
    try {
      return await fn(...args);
    } catch (e) {
      throw new Error(`${name}: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
}

const enc = encodeURIComponent;

function dedupe(page: MessagePage): MessagePage {
  const seen = new Set<string>();
  const messages: Message[] = [];
  for (const m of page.messages) {
    if (seen.has(m.msgId)) continue;
    seen.add(m.msgId);
    messages.push(m);
  }
  return { ...page, messages };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function paginated(convoId: string, msgId: string, before: number, after: number): Promise<MessagePage> {
  const url = korvowebUrl('message', convoId, msgId, before, after);
  for (let attempt = 1; ; attempt++) {
    try {
      return dedupe(decodeMessages(await bytes(url)));
    } catch (e) {
      logger.warn(`getPaginatedMessages failed attempt ${attempt}/${PAGINATED_MAX_ATTEMPTS}`,
        { convoId: '<redacted>', before, after });
      if (attempt >= PAGINATED_MAX_ATTEMPTS) throw e;
      await sleep(PAGINATED_RETRY_STEP_MS * attempt);
    }
  }
}

let contactsSearchChain: Promise<unknown> = Promise.resolve();

/** The native side answers parallel contact searches unreliably: run them one after another. */
function serialised<T>(run: () => Promise<T>): Promise<T> {
  const next = contactsSearchChain.then(run, run);
  contactsSearchChain = next.catch(() => undefined);
  return next;
}

const first = <T>(list: T[]): T | undefined => list[0];

export const fetchFunctions = {
  getConvoAndUsers: named('getConvoAndUsers', async (convoId: string) =>
    decodeConvo(await bytes(korvowebUrl('convo', convoId)))),
  getConvoListItems: named('getConvoListItems', async (convoId: string = '') =>
    decodeConvoList(await bytes(korvowebUrl('convolist', convoId)))),
  getMessages: named('getMessages', async (convoId: string) =>
    decodeMessages(await bytes(korvowebUrl('message', convoId)))),
  getMessage: named('getMessage', async (convoId: string, msgId: string) =>
    first(decodeMessages(await bytes(korvowebUrl('message', convoId, msgId))).messages)),
  getPaginatedMessages: named('getPaginatedMessages', paginated),
  reactToMessage: named('reactToMessage', async (convoId: string, msgId: string, emoji: string, remove: boolean) =>
    json<{ status: boolean }>(korvowebUrl('message', convoId, msgId, 'react', emoji), { remove: String(remove) })),
  getSelfUser: named('getSelfUser', async () => first(decodeUsers(await bytes(korvowebUrl('users', 'self'))))),
  getUser: named('getUser', async (userHash: string): Promise<User | undefined> => {
    if (!ID_HASH.test(userHash)) return undefined;
    return first(decodeUsers(await bytes(korvowebUrl('users', 'idHash', userHash))));
  }),
  getUserById: named('getUserById', async (userId: string) =>
    first(decodeUsers(await bytes(korvowebUrl('users', 'id', userId))))),
  getConvoUsers: named('getConvoUsers', async (convoId: string) =>
    decodeUsers(await bytes(korvowebUrl('convo', convoId, 'members')))),
  getBlockedUsers: named('getBlockedUsers', async () => decodeUsers(await bytes(korvowebUrl('users', 'blocked')))),
  getRootFolder: named('getRootFolder', async (convoId: string) => bytes(korvowebUrl('filemanager', convoId))),
  getLegacySavedItems: named('getLegacySavedItems', async (convoId: string) =>
    bytes(korvowebUrl('filemanager', convoId, 'legacysaveditems'))),
  getSavedLinks: named('getSavedLinks', async (convoId: string) =>
    bytes(korvowebUrl('filemanager', convoId, 'savedlinks'))),
  getFolder: named('getFolder', async (convoId: string, folderId: string) =>
    bytes(korvowebUrl('filemanager', convoId, folderId))),
  getFolderFromFile: named('getFolderFromFile', async (convoId: string, fileId: string) =>
    bytes(korvowebUrl('filemanager', convoId, 'file', fileId))),
  getActiveDevices: named('getActiveDevices', async () => json(korvowebUrl('devices', 'active'))),
  getRoomHistoryListItems: named('getRoomHistoryListItems', async (convoId: string) =>
    json<{ roomHistory: unknown[] }>(korvowebUrl('convo', convoId, 'roomHistory'))),
  getVerificationFingerprint: named('getVerificationFingerprint', async (userId: string) =>
    json(korvowebUrl('verification', 'fingerprints', userId))),
  getContacts: named('getContacts', async () => decodeUsers(await bytes(korvowebUrl('contacts', 'contacts')))),
  searchContacts: named('searchContacts', (searchQuery: string) => serialised(async () =>
    decodeUsers(await bytes(korvowebUrl('contacts', 'search'), { searchQuery: enc(searchQuery) })))),
  getDirectory: named('getDirectory', async (pageNumber: number) =>
    decodeUsers(await bytes(korvowebUrl('contacts', 'directory'), { pageNumber: String(pageNumber) }))),
  changePassword: named('changePassword', async (oldPassword: string, newPassword: string) =>
    json(korvowebUrl('myaccount', 'password'), { oldPassword: enc(oldPassword), newPassword: enc(newPassword) })),
  convertDirectoryUser: named('convertDirectoryUser', async (userId: string, userHash: string) =>
    json(korvowebUrl('contacts', 'convertdirectoryuser'), { userId, userHash })),
  leaveNetwork: named('leaveNetwork', async (password: string) =>
    json(korvowebUrl('myaccount', 'leavenetwork'), { password: enc(password) })),
  adminControls: named('adminControls', async () => json(korvowebUrl('admin', 'controls'))),
  inviteUser: named('inviteUser', async (email: string) =>
    json(korvowebUrl('admin', 'inviteuser'), { email: enc(email) })),
  checkUser: named('checkUser', async (searchQuery: string) =>
    json(korvowebUrl('contacts', 'checkuser'), { searchQuery: enc(searchQuery) })),
  getUvoCredentials: named('getUvoCredentials', async () => {
    const reply = await json<{ uvocredentials?: { expiration?: string | number | Date } }>(korvowebUrl('uvoCredentials'));
    if (reply.uvocredentials?.expiration !== undefined) {
      reply.uvocredentials.expiration = new Date(reply.uvocredentials.expiration as string);
    }
    return reply;
  }),
  getTdfTags: named('getTdfTags', async (description: string) =>
    json(korvowebUrl('convo', 'getTdfTags'), { description: enc(description) })),
  getRoomSearchItems: named('getRoomSearchItems', async (q: RoomSearchQuery) => {
    const reply = await json<{ searchResults: { timestamp?: number }[] }>(korvowebUrl('search'), {
      searchQuery: enc(q.searchQuery), fromUsers: q.fromUsers.map(enc).join(','), vgroupId: q.vgroupId,
      isStarred: String(q.isStarred), activeTab: q.activeTab, numConvoItems: String(q.numConvoItems),
      numMessageItems: String(q.numMessageItems), numFileItems: String(q.numFileItems),
      numStarredItems: String(q.numStarredItems), numSearchItems: String(q.numSearchItems),
    });
    for (const item of reply.searchResults ?? []) {
      if (typeof item.timestamp === 'number') item.timestamp *= 1000;
    }
    return reply;
  }),
};

export interface RoomSearchQuery {
  searchQuery: string;
  fromUsers: string[];
  vgroupId: string;
  isStarred: boolean;
  activeTab: 'all' | 'files';
  numConvoItems: number;
  numMessageItems: number;
  numFileItems: number;
  numStarredItems: number;
  numSearchItems: number;
}

export type FetchFunctions = typeof fetchFunctions;
export type FetchName = keyof FetchFunctions;

/** The two file fetches run on the page: their bodies go straight to elements. */
export const getFileData = (convoId: string, msgId: string) =>
  request(korvowebUrl('file', 'message', convoId, msgId));
export const getFileDataFromFileManager = (guid: string) => request(korvowebUrl('file', 'savedfile', guid));
