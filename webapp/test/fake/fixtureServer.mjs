// Serves a built page and answers korvoweb requests from scripted
// conversations, as the native router would, on 127.0.0.1 only.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import * as pb from '../../src/lib/protobuf/generated/korvo.js';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.ico': 'image/x-icon' };
const DAY_START = Date.UTC(2024, 0, 10, 9) * 1000; // microseconds

export class FixtureData {
  constructor() {
    this.convos = new Map();
    this.users = [{ idHash: 'selfhash0001', id: 'me@example.com', name: 'Me', self: true },
      { idHash: 'annhash00001', id: 'ann@example.com', name: 'Ann' },
      { idHash: 'bobhash00001', id: 'bob@example.com', name: 'Bob' }];
  }

  /** count messages; the newest `unread` of them unread. */
  /** count messages; the newest `unread` of them unread; `flags` go into the list entry (type 0 room, 1 group, 2 DM). */
  addConvo(id, title, count, unread = 0, texts = () => null, flags = {}) {
    const messages = [];
    for (let i = 0; i < count; i++) {
      const m = this.makeMessage(id, `${id}-m${i}`, DAY_START + i * 60_000_000, i >= count - unread,
        texts(i) ?? `Message ${i} of ${title}`);
      if ((flags.own ?? []).includes(i)) Object.assign(m, { sender: 'selfhash0001', senderName: 'Me', outbox: true, isRead: true });
      messages.push(m);
    }
    this.convos.set(id, { id, title, messages, flags });
  }

  makeMessage(convoId, msgId, micros, unread, text) {
    return { convoId, msgId, micros, isRead: !unread, text, sender: 'annhash00001', senderName: 'Ann' };
  }

  append(convoId, text) {
    const c = this.convos.get(convoId);
    const last = c.messages[c.messages.length - 1];
    const m = this.makeMessage(convoId, `${convoId}-m${c.messages.length}`, last.micros + 1_000_000, false, text);
    c.messages.push(m);
    return m;
  }

  boundaries(convoId) {
    const list = this.convos.get(convoId)?.messages ?? [];
    const unread = list.find((m) => !m.isRead);
    return { oldestId: list[0]?.msgId ?? '', newestId: list[list.length - 1]?.msgId ?? '',
      oldestUnreadId: unread?.msgId ?? '', oldestUnreadMentionId: '', newestUnackErrorId: '' };
  }

  messageBytes(convoId, msgId, before, after) {
    const list = this.convos.get(convoId)?.messages ?? [];
    const index = list.findIndex((m) => m.msgId === msgId);
    if (index < 0) return pb.MessageCollection.encode({ msgItem: [] }).finish();
    const from = Math.max(0, index - before);
    const to = Math.min(list.length, index + after + 1);
    return pb.MessageCollection.encode({
      msgItem: list.slice(from, to).map((m) => ({
        msgBody: { senderUserName: m.senderName, text: { text: m.text } },
        msgMeta: { type: 1000, vGroupID: convoId, senderHash: m.sender, isRead: m.isRead, timeStamp: m.micros, msgId: m.msgId,
          outbox: Boolean(m.outbox), outboxStatus: m.outbox ? 3 : 0 },
      })),
      hasMoreBefore: from > 0,
      hasMoreAfter: to < list.length,
    }).finish();
  }

  convoListBytes() {
    return pb.ConvoListCollection.encode({
      convoListItem: [...this.convos.values()].map((c, i) => ({
        vgroupId: c.id, convoType: c.flags.type ?? 0, convoTitle: c.title, sortTimestamp: DAY_START + i,
        unreadCount: c.messages.filter((m) => !m.isRead).length,
        pinned: Boolean(c.flags.pinned), markedAsUnread: Boolean(c.flags.markedAsUnread), isBot: Boolean(c.flags.isBot),
      })),
    }).finish();
  }

  convoBytes(convoId) {
    const c = this.convos.get(convoId);
    if (!c) return pb.ConvoCollection.encode({ convoItem: [] }).finish();
    return pb.ConvoCollection.encode({ convoItem: [{
      rooms: { vGroupID: c.id, state: { settings: { title: c.title } } },
      convoMeta: { type: c.flags.type ?? 0, vGroupID: c.id, unreadCount: c.messages.filter((m) => !m.isRead).length,
        members: (c.flags.members ?? []).map((hash) => {
          const u = this.users.find((x) => x.idHash === hash);
          return { user: { userData: { idHash: u.idHash, id: u.id, name: u.name }, userAdditionalMeta: { selfUser: Boolean(u.self) } } };
        }) },
    }] }).finish();
  }

  userBytes(hash) {
    const u = this.users.find((x) => x.idHash === hash);
    return pb.UserCollection.encode({ userItem: u ? [{ userData: { idHash: u.idHash, id: u.id, name: u.name },
      userAdditionalMeta: { selfUser: Boolean(u.self) } }] : [] }).finish();
  }
}

export async function startFixtureServer(root, data) {
  const requests = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const segments = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
    if (segments[0] === 'test-boundary') {
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(data.boundaries(segments[1])));
      return;
    }
    if (segments[0] === 'korvoweb') {
      if (data.delayFor) await new Promise((r) => setTimeout(r, data.delayFor(segments.slice(1))));
      requests.push({ path: segments.slice(1), at: Date.now() });
      const [host, ...rest] = segments.slice(1);
      let body;
      if (host === 'message' && rest.length === 4) body = data.messageBytes(rest[0], rest[1], Number(rest[2]), Number(rest[3]));
      else if (host === 'message' && rest.length === 2) body = data.messageBytes(rest[0], rest[1], 0, 0);
      else if (host === 'convolist') body = data.convoListBytes();
      else if (host === 'convo' && rest.length === 1) body = data.convoBytes(rest[0]);
      else if (host === 'users' && rest[0] === 'idHash') body = data.userBytes(rest[1]);
      if (!body) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': 'application/x-protobuf' }).end(Buffer.from(body));
      return;
    }
    const file = normalize(join(root, url.pathname === '/' ? 'index.html' : url.pathname));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const content = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(content);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { server, requests, origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}
