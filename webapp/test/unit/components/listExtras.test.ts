import { describe, expect, it } from 'vitest';
import { visiblePillCount } from '../../../src/components/Convo/reactionText';
import { showMoreUnread } from '../../../src/components/Convo/moreUnread';

describe('reaction pills and the "more" button', () => {
  it.each([
    ['all fit', 5, 300, false, 5],
    ['exactly fit', 5, 280, false, 5],
    ['one too many leaves room for "more"', 6, 300, false, 4],
    ['direct messages use narrow pills', 10, 300, true, 10],
    ['narrow direct message row', 12, 300, true, 7],
    ['row not measured yet shows all', 20, 0, false, 20],
    ['no room at all', 3, 60, false, 0],
  ])('%s', (_n, pills, width, isDM, shown) => {
    expect(visiblePillCount(pills, width, isDM)).toBe(shown);
  });
});

describe('jump to more unread messages', () => {
  it.each([
    ['window lacked focus, separator above the view', { lackedFocus: true, alreadyShown: false, separatorIndex: 3, firstVisibleIndex: 10 }, true],
    ['focus never lost', { lackedFocus: false, alreadyShown: false, separatorIndex: 3, firstVisibleIndex: 10 }, false],
    ['already shown stays while the separator is above', { lackedFocus: false, alreadyShown: true, separatorIndex: 3, firstVisibleIndex: 10 }, true],
    ['separator in view', { lackedFocus: true, alreadyShown: true, separatorIndex: 10, firstVisibleIndex: 10 }, false],
    ['no separator', { lackedFocus: true, alreadyShown: false, separatorIndex: -1, firstVisibleIndex: 10 }, false],
  ])('%s', (_n, input, expected) => {
    expect(showMoreUnread(input)).toBe(expected);
  });
});
