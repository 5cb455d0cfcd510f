import { describe, expect, it } from 'vitest';
import {
  availableIn, FeaturesState, isFeatureEnabled, labsFeatures, readLocalOverrides,
} from '../../../src/store/slices/features';

const state = (p: Partial<FeaturesState>): FeaturesState => ({
  stage: 'production', nightlyBetaRing: false, overrides: {}, labsShown: [], ...p,
});

describe('feature switches', () => {
  it.each([
    ['production feature in production', 'FileManagement', state({}), true],
    ['beta feature in production', 'Tours', state({}), false],
    ['beta feature in beta', 'Tours', state({ stage: 'beta' }), true],
    ['nightly feature in beta', 'Signin', state({ stage: 'beta' }), false],
    ['nightly feature in nightly', 'Signin', state({ stage: 'nightly' }), true],
    ['nightly on the beta ring loses nightly features', 'Signin', state({ stage: 'nightly', nightlyBetaRing: true }), false],
    ['a local override turns an experimental feature off', 'Toasts', state({ stage: 'beta', overrides: { Toasts: false } }), false],
    ['an override cannot enable a feature outside its stage', 'Signin', state({ overrides: { Signin: true } }), false],
    ['the assistant stays off even in development', 'KorvoAI', state({ stage: 'development' }), false],
    ['the assistant chat stays off even in development', 'KorvoAIChat', state({ stage: 'development' }), false],
  ])('%s', (_name, feature, s, enabled) => {
    expect(isFeatureEnabled(s, feature)).toBe(enabled);
  });

  it('the Labs list holds the experimental features of the stage', () => {
    expect(labsFeatures(state({ stage: 'beta' }))).toEqual(['ConvoHistoryShortcuts', 'CopyRoomMembers',
      'EmojiMartSearch', 'LargeText', 'MarkConvoAsUnread', 'SilenceConversations', 'Toasts']);
    expect(labsFeatures(state({}))).toEqual([]);
    expect(availableIn('development', 'development')).toBe(true);
  });

  it.each([
    ['missing', null, {}],
    ['malformed', '{not json', {}],
    ['non-boolean values dropped', '{"Toasts": true, "LargeText": "yes"}', { Toasts: true }],
  ])('LocalFeatures %s', (_name, stored, expected) => {
    expect(readLocalOverrides({ getItem: () => stored })).toEqual(expected);
  });
});
