import { describe, expect, it } from 'vitest';
import { fallbackHeading, fallbackLocation } from '../../../src/app/ErrorBoundary';
import { normaliseLinkAddress } from '../../../src/utils/tiptap/links';

describe('render-failure fallback', () => {
  it.each([
    [new Error('boom'), 'Error: boom'],
    [new Error('Error: already'), 'Error: already'],
    [undefined, 'Error'],
    ['text', 'Error: text'],
  ])('heading for %s', (error, heading) => {
    expect(fallbackHeading(error)).toBe(heading);
  });

  it('takes the source location from the second stack line', () => {
    const e = new Error('x');
    e.stack = 'Error: x\n    at Thing (http://page/assets/main.js:10:5)\n    at Other (y.js:1:1)';
    expect(fallbackLocation(e)).toBe('http://page/assets/main.js:10:5');
    expect(fallbackLocation('nothing')).toBe('');
  });
});

describe('link addresses', () => {
  it.each([['example.com', 'https://example.com'], ['http://a.io', 'http://a.io'], ['HTTPS://b.io', 'HTTPS://b.io'], ['  ', '']])(
    '%j becomes %j', (input, output) => {
      expect(normaliseLinkAddress(input)).toBe(output);
    });
});
