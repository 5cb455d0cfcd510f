import { describe, expect, it } from 'vitest';
import { FenwickTree } from '../../../../src/componentlibrary/VirtualList/FenwickTree';

// A small deterministic generator so a failure can be replayed.
function lcg(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('FenwickTree', () => {
  it('agrees with naive sums over 10 000 random updates', () => {
    const rand = lcg(7);
    const n = 997;
    const heights = Array.from({ length: n }, () => Math.floor(rand() * 300));
    const tree = new FenwickTree(heights);
    let mismatches = 0;
    for (let step = 0; step < 10_000; step++) {
      const index = Math.floor(rand() * n);
      const delta = Math.floor(rand() * 200) - 100;
      heights[index] += delta;
      tree.update(index, delta);
      if (step % 500 === 0 || step === 9_999) {
        let sum = 0;
        for (let i = 0; i <= n; i++) {
          if (tree.prefixSum(i) !== sum) mismatches += 1;
          if (i < n) sum += heights[i];
        }
      } else {
        const i = Math.floor(rand() * (n + 1));
        let naive = 0;
        for (let j = 0; j < i; j++) naive += heights[j];
        if (tree.prefixSum(i) !== naive) mismatches += 1;
      }
    }
    expect(mismatches).toBe(0);
    expect(tree.total()).toBe(heights.reduce((a, b) => a + b, 0));
    expect(tree.prefixSumInclusive(0)).toBe(heights[0]);
  });

  it.each([
    ['update below 0', (t: FenwickTree) => t.update(-1, 1)],
    ['update at n', (t: FenwickTree) => t.update(3, 1)],
    ['prefix sum below 0', (t: FenwickTree) => t.prefixSum(-1)],
    ['prefix sum past n', (t: FenwickTree) => t.prefixSum(4)],
    ['inclusive prefix sum at n', (t: FenwickTree) => t.prefixSumInclusive(3)],
  ])('%s is a range error', (_name, call) => {
    expect(() => call(new FenwickTree([1, 2, 3]))).toThrow(RangeError);
  });

  it('a negative length is an error; an empty tree sums to 0', () => {
    expect(() => new FenwickTree(-1)).toThrow(RangeError);
    expect(new FenwickTree([]).total()).toBe(0);
  });
});
