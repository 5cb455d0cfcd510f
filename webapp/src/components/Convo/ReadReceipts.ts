import { TrailingBatcher } from '../../utils/batching';

export const MARK_READ_PERIOD_MS = 500;

interface Offer {
  timeStampMicros: number;
  msgId: string;
}

/** Sends the newest offered read position once at the end of each 500 ms period that had offers. */
export class ReadReceipts {
  private readonly batcher: TrailingBatcher<Offer>;

  constructor(private readonly vgroupId: string,
    send: (arg: { vgroupId: string; timeStamp: number; messageId: string }) => void) {
    this.batcher = new TrailingBatcher(MARK_READ_PERIOD_MS, (offers) => {
      const newest = offers.reduce((a, b) => (b.timeStampMicros > a.timeStampMicros ? b : a));
      send({ vgroupId: this.vgroupId, timeStamp: newest.timeStampMicros, messageId: newest.msgId });
    });
  }

  offer(timeStampMicros: number, msgId: string): void {
    this.batcher.push({ timeStampMicros, msgId });
  }

  dispose(): void {
    this.batcher.dispose();
  }
}
