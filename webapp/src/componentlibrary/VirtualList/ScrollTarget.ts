export type ScrollTarget =
  | { kind: 'top' }
  | { kind: 'bottom' }
  | { kind: 'row'; listId: string; key: string; offset?: number };

export enum AnchorKind {
  Primary = 0,
  Secondary = 1,
  Tertiary = 2,
}

export function scrollIdOf(listId: string, key: string): string {
  return `${listId}-${key}`;
}
