import { createSlice, PayloadAction } from '@reduxjs/toolkit';

export type Stage = 'development' | 'nightly' | 'beta' | 'production';
export interface FeatureConfig {
  availability: Stage;
  experimental: boolean;
}

export const FEATURES: Record<string, FeatureConfig> = {
  Tours: { availability: 'beta', experimental: false },
  CatMode: { availability: 'beta', experimental: false },
  ConvoHistoryShortcuts: { availability: 'beta', experimental: true },
  CopyRoomMembers: { availability: 'beta', experimental: true },
  EmojiMartSearch: { availability: 'beta', experimental: true },
  FileManagement: { availability: 'production', experimental: false },
  IntegratedApps: { availability: 'development', experimental: false },
  LargeText: { availability: 'beta', experimental: true },
  MarkConvoAsUnread: { availability: 'beta', experimental: true },
  SilenceConversations: { availability: 'beta', experimental: true },
  Signin: { availability: 'nightly', experimental: true },
  Toasts: { availability: 'beta', experimental: true },
  KorvoAI: { availability: 'development', experimental: false },
  KorvoAIChat: { availability: 'development', experimental: false },
  KorvoMeetings: { availability: 'development', experimental: false },
};

/** Features this client never turns on: the assistant's cloud service is not part of this build. */
const NEVER_ENABLED = new Set(['KorvoAI', 'KorvoAIChat']);
export const LOCAL_FEATURES_KEY = 'LocalFeatures';

const STAGE_RANK: Record<Stage, number> = { development: 0, nightly: 1, beta: 2, production: 3 };

/** Whether a feature of this availability exists in the stage (nightly may follow the beta ring). */
export function availableIn(availability: Stage, stage: Stage, nightlyBetaRing = false): boolean {
  const effective: Stage = stage === 'nightly' && nightlyBetaRing ? 'beta' : stage;
  return STAGE_RANK[effective] <= STAGE_RANK[availability];
}

export interface FeaturesState {
  stage: Stage;
  nightlyBetaRing: boolean;
  overrides: Record<string, boolean>;
  labsShown: string[];
}

const initialState: FeaturesState = { stage: 'production', nightlyBetaRing: false, overrides: {}, labsShown: [] };

export function isFeatureEnabled(state: FeaturesState, name: string): boolean {
  const config = FEATURES[name];
  if (!config || NEVER_ENABLED.has(name)) return false;
  if (!availableIn(config.availability, state.stage, state.nightlyBetaRing)) return false;
  if (config.experimental && name in state.overrides) return state.overrides[name];
  return true;
}

/** The experimental features the user may toggle in this stage. */
export function labsFeatures(state: FeaturesState): string[] {
  return Object.entries(FEATURES)
    .filter(([name, c]) => c.experimental && !NEVER_ENABLED.has(name)
      && availableIn(c.availability, state.stage, state.nightlyBetaRing))
    .map(([name]) => name);
}

export function readLocalOverrides(storage: Pick<Storage, 'getItem'> | undefined): Record<string, boolean> {
  try {
    const parsed = JSON.parse(storage?.getItem(LOCAL_FEATURES_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object') return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'boolean')) as Record<string, boolean>;
  } catch {
    return {};
  }
}

const features = createSlice({
  name: 'features',
  initialState,
  reducers: {
    stageSet(state, action: PayloadAction<{ stage: Stage; nightlyBetaRing?: boolean }>) {
      state.stage = action.payload.stage;
      state.nightlyBetaRing = action.payload.nightlyBetaRing ?? state.nightlyBetaRing;
    },
    overridesSet(state, action: PayloadAction<Record<string, boolean>>) {
      state.overrides = action.payload;
    },
    overrideToggled(state, action: PayloadAction<{ name: string; enabled: boolean }>) {
      state.overrides[action.payload.name] = action.payload.enabled;
    },
    labsShownSet(state, action: PayloadAction<string[]>) {
      state.labsShown = action.payload;
    },
  },
});

export const featuresActions = features.actions;
export default features.reducer;
