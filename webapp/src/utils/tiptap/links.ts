/** An address as a link takes it: "https://" in front unless it already names http or https. */
export function normaliseLinkAddress(link: string): string {
  const trimmed = link.trim();
  if (!trimmed) return '';
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}
