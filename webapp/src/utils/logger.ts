// The page's log. Outside production it goes to the console (which the web
// view forwards to the native log); in production only warnings and errors.
let production = true;

export function setLoggerProduction(isProduction: boolean): void {
  production = isProduction;
}

export function isLoggerProduction(): boolean {
  return production;
}

export const logger = {
  debug: (...args: unknown[]) => {
    if (!production) console.debug(...args);
  },
  info: (...args: unknown[]) => {
    if (!production) console.info(...args);
  },
  warn: (...args: unknown[]) => console.warn(...args),
  error: (...args: unknown[]) => console.error(...args),
  /** Faults only a developer can fix; quiet in production. */
  devError: (...args: unknown[]) => {
    if (!production) console.warn('[dev]', ...args);
  },
};
