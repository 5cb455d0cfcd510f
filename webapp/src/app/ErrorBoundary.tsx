import { Component, ErrorInfo, ReactNode } from 'react';
import { logger } from '../utils/logger';
import { recordMetric } from '../utils/metrics';
import { plainT } from '../i18n/i18n';

export type BoundaryKind = 'page' | 'dialog' | 'panel';

interface Props {
  name: string;
  kind?: BoundaryKind;
  /** Dialogs: whether the page runs in production (then a failed dialog shows nothing). */
  production?: boolean;
  /** Dialogs: closes the failed dialog. */
  onClose?: () => void;
  children: ReactNode;
}

/** The heading of the standard fallback: the error's text, prefixed "Error: " unless it already is. */
export function fallbackHeading(error: unknown): string {
  if (!error) return 'Error';
  const text = error instanceof Error ? error.message : String(error);
  return text.startsWith('Error:') ? text : `Error: ${text}`;
}

/** The source location from the second line of the error's stack: the text between its parentheses. */
export function fallbackLocation(error: unknown): string {
  const line = (error instanceof Error ? error.stack ?? '' : '').split('\n')[1] ?? '';
  return /\(([^)]*)\)/.exec(line)?.[1] ?? '';
}

/** A named area whose render failures are caught, counted and replaced by a fallback. */
export class ErrorBoundary extends Component<Props, { error: unknown; failed: boolean }> {
  state = { error: undefined as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    logger.error(`ErrorBoundary ${this.props.name}`, error instanceof Error ? error.message : error);
    recordMetric('WV:UnhandledError', {
      context: this.props.kind ?? 'page', error: error instanceof Error ? error.message : String(error),
      componentStack: info.componentStack ?? '', boundary: this.props.name,
    });
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const { error } = this.state;
    if (this.props.kind === 'dialog') {
      if (this.props.production) return null;
      return (
        <div className="modal alert-modal failed-dialog" role="alertdialog">
          <h2>{plainT('dialogs.error')}</h2>
          <p>{`${this.props.name} - ${error instanceof Error ? error.message : String(error)}`}</p>
          <button type="button" onClick={() => this.props.onClose?.()}>{plainT('dialogs.ok')}</button>
        </div>
      );
    }
    if (this.props.kind === 'panel') return <div className="panel-failed">{fallbackHeading(error)}</div>;
    return (
      <div className="error-fallback" role="alert">
        <h1>{fallbackHeading(error)}</h1>
        <p className="location">{fallbackLocation(error)}</p>
        {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
        <button type="button" autoFocus onClick={() => window.location.reload()}>{plainT('dialogs.reload')}</button>
      </div>
    );
  }
}
