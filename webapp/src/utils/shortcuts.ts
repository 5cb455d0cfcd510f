import hotkeys from 'hotkeys-js';

// The page's keyboard shortcuts. "CommandOrControl" is Command on macOS and
// Ctrl elsewhere; a shortcut may name keys per platform, none does today.
export interface Shortcut {
  name: string;
  keys: string;
  description: string;
}

export const SHORTCUTS: readonly Shortcut[] = [
  { name: 'DebugActiveMessages', keys: 'CommandOrControl+shift+1', description: 'Log active messages' },
  { name: 'OpenSettings', keys: 'CommandOrControl+,', description: 'Open settings' },
  { name: 'NextRoom', keys: 'alt+down', description: 'Next Room' },
  { name: 'PreviousRoom', keys: 'alt+up', description: 'Previous Room' },
  { name: 'NextConversation', keys: 'shift+alt+down', description: 'Next Conversation' },
  { name: 'PreviousConversation', keys: 'shift+alt+up', description: 'Previous Conversation' },
  { name: 'UploadFile', keys: 'CommandOrControl+shift+u', description: 'Upload File' },
  { name: 'QuickResponses', keys: 'CommandOrControl+[', description: 'Quick Responses' },
  { name: 'Tab', keys: 'tab', description: 'Tab Forward' },
  { name: 'ShiftTab', keys: 'shift+tab', description: 'Tab Backward' },
  { name: 'Reload', keys: 'CommandOrControl+r', description: 'Reload' },
  { name: 'PasteWithoutFormatting', keys: 'CommandOrControl+shift+v', description: 'Paste Without Formatting' },
  { name: 'ZoomIn', keys: 'CommandOrControl+=', description: 'Zoom In' },
  { name: 'ZoomOut', keys: 'CommandOrControl+-', description: 'Zoom Out' },
  { name: 'ZoomReset', keys: 'CommandOrControl+0', description: 'Reset Zoom' },
  { name: 'ShareLocation', keys: 'CommandOrControl+shift+l', description: 'Share Location' },
  { name: 'EmojiMenu', keys: 'CommandOrControl+shift+\\', description: 'Toggle Emoji Menu' },
  { name: 'Escape', keys: 'escape', description: 'Escape' },
  { name: 'AdminControls', keys: "CommandOrControl+'", description: 'Open Admin Controls' },
  { name: 'OpenContacts', keys: 'CommandOrControl+shift+e', description: 'Open Contacts' },
  { name: 'OpenDirectory', keys: 'CommandOrControl+shift+d', description: 'Open Directory' },
  { name: 'CreateRoom', keys: 'CommandOrControl+shift+r', description: 'Creat Room' },
  { name: 'CreateDM', keys: 'CommandOrControl+shift+m', description: 'Create Direct Message' },
  { name: 'UniversalSearch', keys: 'CommandOrControl+f', description: 'Universal Search' },
  { name: 'UniversalSearchStarredItems', keys: 'CommandOrControl+shift+f', description: 'Universal Search - Starred Items' },
  { name: 'FocusFindRoomsAndDMs', keys: 'CommandOrControl+j', description: 'Focus Find Rooms & DMs' },
  { name: 'LeaveConvo', keys: 'CommandOrControl+l', description: 'Leave Convo' },
  { name: 'DeleteConvo', keys: 'CommandOrControl+d', description: 'Delete Convo' },
  { name: 'ShowPinnedItems', keys: 'CommandOrControl+p', description: 'Show Pinned Items' },
  { name: 'TogglePresence', keys: 'CommandOrControl+shift+p', description: 'Toggle Presence' },
  { name: 'SupportScreen', keys: 'f1', description: 'Show Support Screen' },
  { name: 'ViewConversation', keys: 'CommandOrControl+e', description: 'View Room Or Group' },
  { name: 'CodeBlock', keys: 'CommandOrControl+shift+c', description: 'Code Block' },
  { name: 'ScrollToBottom', keys: 'shift+down', description: 'Scroll to bottom' },
  { name: 'StartCall', keys: 'CommandOrControl+k', description: 'Start Call' },
  { name: 'ToggleMic', keys: 'CommandOrControl+y', description: 'Toggle Mic' },
  { name: 'ToggleVideo', keys: 'CommandOrControl+alt+v', description: 'Toggle Video' },
  { name: 'ToggleScreenShare', keys: 'CommandOrControl+alt+s', description: 'Toggle Screen Share' },
  { name: 'ConversationBack', keys: 'CommandOrControl+shift+[', description: 'Go back to most recent conversation' },
  { name: 'ConversationForward', keys: 'CommandOrControl+shift+]', description: 'Go forward to most recent conversation' },
];

export function isMac(platform = typeof navigator !== 'undefined' ? navigator.platform : ''): boolean {
  return /^Mac/i.test(platform);
}

/** The keys as hotkeys-js reads them on this platform. */
export function platformKeys(keys: string, mac = isMac()): string {
  return keys.replace(/CommandOrControl/g, mac ? 'command' : 'ctrl').toLowerCase();
}

export function shortcutKeys(name: string, mac = isMac()): string {
  const s = SHORTCUTS.find((x) => x.name === name);
  if (!s) throw new Error(`unknown shortcut ${name}`);
  return platformKeys(s.keys, mac);
}

/** In text fields only combinations with Ctrl, Alt or Command, Escape, F1 and Tab are shortcuts; plain keys edit. */
export function shortcutApplies(e: Pick<KeyboardEvent, 'target' | 'ctrlKey' | 'metaKey' | 'altKey' | 'key'>): boolean {
  const target = e.target as HTMLElement | null;
  const editable = Boolean(target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)));
  if (!editable) return true;
  return e.ctrlKey || e.metaKey || e.altKey || e.key === 'Escape' || e.key === 'F1' || e.key === 'Tab';
}

hotkeys.filter = (e) => shortcutApplies(e);

/** Binds a shortcut by name; returns the unbinding. */
export function bindShortcut(name: string, handler: (e: KeyboardEvent) => void): () => void {
  const keys = shortcutKeys(name);
  const fn = (e: KeyboardEvent) => handler(e);
  hotkeys(keys, fn);
  return () => hotkeys.unbind(keys, fn);
}
