export interface MoreUnreadInput {
  /** Whether the chat window lacked focus since the conversation opened. */
  lackedFocus: boolean;
  alreadyShown: boolean;
  /** Row index of the unread separator, or -1. */
  separatorIndex: number;
  firstVisibleIndex: number;
}

/** The jump to more unread messages: after the window lacked focus, while the separator is above the view. */
export function showMoreUnread(i: MoreUnreadInput): boolean {
  if (i.separatorIndex < 0 || i.firstVisibleIndex < 0) return false;
  return (i.lackedFocus || i.alreadyShown) && i.separatorIndex < i.firstVisibleIndex;
}
