/** The quick response a digit key picks: 1 to 9 the first nine, 0 the tenth; nothing for other keys or past the list. */
export function quickResponseForKey(responses: readonly string[], key: string): string | undefined {
  if (!/^[0-9]$/.test(key)) return undefined;
  const index = key === '0' ? 9 : Number(key) - 1;
  return responses[index];
}
