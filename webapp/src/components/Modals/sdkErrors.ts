// The error reports of the native side that the page shows itself: the codes
// it declares, the title and body of each, and how they are queued.

export type ErrorInfo = Record<string, unknown> & { errorCode?: string };
export type Translate = (key: string, values?: Record<string, unknown>) => string;

type Body = string | ((info: ErrorInfo, t: Translate) => string[]);

interface ErrorEntry {
  title: string;
  body: Body;
}

export const CANNOT_ADD_CODES = [
  'SECURE_ROOM_CREATION_MULTIPLE_USER_VALIDATION_FAILED', 'GROUP_EDIT_USER_VERIFICATION_FAILED',
  'SECURE_ROOM_CREATION_USER_VERIFICATION_FAILED', 'SECURE_ROOM_EDIT_MULTIPLE_USER_VALIDATION_FAILED',
  'SECURE_ROOM_EDIT_USER_VERIFICATION_FAILED',
] as const;

export const ACCOUNT_TERMINATE_CODE = 'SSO_ACCOUNT_TERMINATE';

const UNDETERMINED = 'Unable to determine entitlements, try again later.';
const INVALID_CONTROL = 'Invalid control message.';

const isSet = (v: unknown) => v !== undefined && v !== null && v !== '';

/** The "message" of the report, translated; nothing when absent. */
const detail = (info: ErrorInfo, t: Translate) => [isSet(info.message) ? t(String(info.message)) : ''];

const withLines = (first: string) => (info: ErrorInfo, t: Translate) => [t(first, info), ...detail(info, t)];

function entitlement(self: string, members: string) {
  return (info: ErrorInfo, t: Translate) => {
    if (info.tdfSelfUserUnauthorized === true) return [t(self)];
    if (info.tdfSelfUserUnauthorized === false) return [t(members)];
    return [t(UNDETERMINED)];
  };
}

function selfOrUndetermined(self: string) {
  return (info: ErrorInfo, t: Translate) => [t(info.tdfSelfUserUnauthorized ? self : UNDETERMINED)];
}

function serverFailure(first: string, entitlementsApply: boolean) {
  return (info: ErrorInfo, t: Translate) => {
    if (entitlementsApply && info.tdfSelfUserUnauthorized) {
      return [t('You do not have the correct entitlements to make this change to the conversation.')];
    }
    if (entitlementsApply && info.tdfOtherUsersUnauthorized) {
      return [t('Members of this conversation do not have the correct entitlements required to make this change.')];
    }
    const translated = (key: string) => (isSet(info[key]) ? t(String(info[key])) : '');
    return [
      t(first, info),
      translated('apiStatus'),
      isSet(info.ApiCode) ? t('Api Code: {{ApiCode}}', info) : '',
      translated('errStatus'),
      isSet(info.statusCode) ? t('Status Code: {{statusCode}}', info) : '',
      translated('alternativeDetail'),
    ];
  };
}

function group(title: string, bodies: Record<string, Body>): [string, ErrorEntry][] {
  return Object.entries(bodies).map(([code, body]) => [code, { title, body }]);
}

const DEVICE_FAILURE = 'Device Backup Failure, Error - {{responseError}}';

export const ERROR_TABLE: ReadonlyMap<string, ErrorEntry> = new Map<string, ErrorEntry>([
  ...group('Message Recall failed.', { MESSAGE_RECALL_FAILED: INVALID_CONTROL }),
  ...group('Message Delete failed.', { MESSAGE_DELETE_FAILED: INVALID_CONTROL }),
  ...group('Message Attributes change failed', {
    MESSAGE_ATTRIBUTE_CHANGE_FAILED: INVALID_CONTROL, MESSAGE_ATTRIBUTE_CHANGE_FAILED_WITH_ERROR_DETAILS: detail,
  }),
  ...group('Modify Property failed', {
    MODIFY_PROPERTY_FAILED_NO_SECURE_ROOM: 'No secure room found with vGroupID: {{vGroupID}}',
    MODIFY_PROPERTY_FAILED_WITH_ERROR_DETAILS: detail,
  }),
  ...group('Failed to send file', {
    FILE_SEND_FAILED_INVALID_MESSAGE: 'File message is invalid.', SEND_FILE_FAILED_WITH_ERROR_DETAILS: detail,
  }),
  ...group('Unable to create direct message', {
    DM_CREATE_UNABLE_TO_FIND_USER_IN_DB: 'Error finding user record for {{user}}.',
    DM_CREATE_GENERIC_VALIDATION_ERROR: 'Error verifying {{user}}.',
    USER_NOT_MIGRATED: '{{user}} needs to upgrade their Korvo app for you to communicate with them.',
    NETWORK_FEDERATED_NOT_PERMITTED: "You don't have permission to communicate with the external member or the account doesn't exist. Contact your Korvo administrator for more information.",
    DM_CREATE_GENERIC_ERROR: 'Unable to create DM with {{user}}.',
  }),
  ...group('Notice', {
    DELETE_CONVO_NOT_AUTHORIZED_ROOM_MODERATOR_REQUIRED: (i, t) => [t('Failed to delete {{type}}.', i),
      t('You are not a room moderator of this secure room.')],
    DELETE_CONVO_FAILED_INVALID_CONTROL_MESSAGE: (i, t) => [t('Failed to delete {{type}}.', i), t(INVALID_CONTROL)],
    DELETE_CONVO_FAILED_WITH_ERROR_DETAILS: withLines('Failed to delete {{type}}.'),
    MESSAGE_RECALL_FAILED_WITH_ERROR_DETAILS: withLines('Message Recall failed.'),
    MESSAGE_DELETE_FAILED_WITH_ERROR_DETAILS: withLines('Message Delete failed.'),
    FAILED_TO_CREATE_CONVO: serverFailure('Failed to create {{convoType}}.', false),
    FAILED_TO_DELETE_CONVO: serverFailure('Failed to delete {{convoType}}.', false),
    FAILED_TO_LEAVE_CONVO: serverFailure('Failed to leave {{convoType}}.', true),
    FAILED_TO_EDIT_MEMBERS: serverFailure('Failed to edit members for {{convoType}}.', true),
    FAILED_TO_EDIT_SETTINGS: serverFailure('Failed to edit {{convoType}} setting.', true),
    ERROR_CREATING_ROOM: 'No response from server.',
    REMOVED_FROM_ACTIVE_ROOM: 'You have been removed from this room.',
    ACTIVE_ROOM_DELETED: 'This room has been deleted.',
    SECURE_ROOM_GET_TDF_TAGS_FAILED: 'Unable to successfully get tags from TDF provider.',
    FAILED_TO_START_CALL_TDF: (i, t) => {
      if (i.tdfSelfUserUnauthorized) return [t('You do not have the correct entitlements to start a call in this conversation.')];
      if (i.tdfOtherUsersUnauthorized) return [t('Members of this conversation do not have the correct entitlements to start a call.')];
      return [t(UNDETERMINED)];
    },
    TDF_SELF_USER_NOT_AUTHORIZED_DESCRIPTION_CHANGE: 'You do not have the correct entitlements to make this description change.',
    GROUP_CONVO_CREATION_PREP_FAILED: 'Error creating conversation.',
    GROUP_CONVO_PREP_USER_RECORD_NOT_FOUND: 'Error finding user record for {{userName}}.',
    GROUP_CONVO_PREP_COMPLETE_ROOM_CREATION_FAILED: 'Failed to create room',
    LINK_ALREADY_SAVED: 'This link already has been saved.',
  }),
  ...group('File type cannot be sent', {
    NON_TDF_FILE_ATTEMPT: 'This chat only supports trusted data formats.',
    INVALID_TDF_FILE_NO_MANIFEST: 'This chat only supports valid trusted data formats.',
  }),
  ...group('File cannot be sent', { INVALID_TDF_FILE_NO_TAGS: 'This chat only supports trusted data formats with proper tagging.' }),
  ...group('File cannot be saved', {
    TDF_CANNOT_PIN_FILE: entitlement('You do not have the correct entitlements to save this file to this conversation.',
      'Members of this conversation do not have the correct entitlements for this file to be saved.'),
  }),
  ...group('File cannot be downloaded', {
    TDF_CANNOT_DOWNLOAD_FILE: selfOrUndetermined('You do not have the correct entitlements to download this file.'),
  }),
  ...group('File cannot be opened', {
    TDF_CANNOT_OPEN_FILE: selfOrUndetermined('You do not have the correct entitlements to open this file.'),
  }),
  ...group('File tags incorrect', {
    TDF_FILE_PROGRAM_TAGS_INCORRECT: entitlement('You do not have the correct entitlements to send this file to this conversation.',
      'Members of this conversation do not have the correct entitlements to receive this file.'),
  }),
  ...group('Failed to create room', {
    SECURE_ROOM_CREATION_SELF_USER_FAILED_TDF_CHECK: 'You do not have the correct entitlements to create this room.',
  }),
  ...group('Unable to create group', {
    GROUP_CREATION_FAILED_WITH_ERROR_DETAILS: detail, GROUP_CREATION_USER_VERIFICATION_ERROR: 'Error verifying users.',
  }),
  ...group('Device Synchronization Error', {
    DEVICE_AUTHORIZATION_FAILURE: 'Device Authorization Failure, Error - {{authStatus}}',
    INVALID_DEVICE_AUTH_CONTENT: 'Device Authorization Failure, Error - invalid device auth context.',
    DEVICE_DATABASE_BACKUP_FAILURE: 'Device Database Backup Failure, Error - {{responseError}}',
    FAILED_TO_SERIALIZE_DEVICE_DATA: 'Device Backup Failure, Error - Failed to Serialize device data.',
    DEVICE_PUSH_FAILURE: DEVICE_FAILURE,
    FAILED_TO_SERIALIZE_DEVICE_KEYS: 'Device Backup Failure, Error - Failed to Serialize device keys.',
  }),
  ...group('Device Synchronization Error (Manual Code Entry)', {
    DEVICE_AUTHORIZATION_CREATION_FAILURE_PRIMARY: 'Device Authorization Creation Failure (PRIMARY), Error - {{authStatus}}',
    COULD_NOT_RETRIEVE_IDENTITY_CODE: 'Device Authorization Identity Failure, Error - Could not retrieve identity.',
    DEVICE_AUTHORIZATION_CREATION_FAILURE_ALTERNATE: 'Device Authorization Creation Failure (ALTERNATE), Error - {{authStatus}}',
    DEVICE_AUTHORIZATION_FINGERPRINT_FAILURE: 'Device Authorization Fingerprint Failure. Please try again. Error - {{fingerPrintStatus}}',
    DEVICE_AUTHORIZATION_VERIFY_FAILURE: 'Device Authorization Verify Failure. Please try again. Error - {{responseError}}',
  }),
  ...group('Device Synchronization Error (QR Code & Scan)', {
    COULD_NOT_RETRIEVE_IDENTITY_QR: 'Device Authorization Failure, Error - could not retrieve identity.',
  }),
  ...group('Already saved', { FILE_ALREADY_SAVED: 'This file has already been saved in the Files tab.' }),
  ...group('Unable to update notification settings', { MODIFY_NOTIFICATION_INFO_FAILED_WITH_ERROR_DETAILS: 'Try again' }),
  ...group('Korvo Open Access Status', {
    KOA_PROXY_NOT_STARTED: (i) => [isSet(i.message) ? String(i.message) : ''],
    KOA_FOA_ON: 'Your Administrator has required Korvo Open Access (KOA) for your network, we need to start KOA now.',
    KOA_DISABLED_ON_NETWORK: 'Your Administrator has disabled KOA on your network, we need to stop KOA now.',
    KOA_ADMIN_UPDATED_CONFIG: 'Your Administrator has updated your KOA configuration, we need to restart KOA now.',
    KOA_PROBLEM_WITH_CONFIG: (i, t) => [
      t("There is a problem with your network's Korvo Open Access configuration. Please contact your administrator. Your device will continue to work on your normal network connection."),
      t('KOA Error: {{statusMsg}}', i)],
    KOA_FALLBACK_TO_OLD_CONFIG: 'Invalid Korvo Open Access (KOA) config received. Falling back to an old configuration file, but this might cause issues connecting to KOA. Contact your network admin for help.',
    KOA_FOA_CANNOT_LOGIN_INVALID_CONFIG: 'Invalid Korvo Open Access (KOA) config received. Unable to login due to FOA (forced open access) settings. Please contact your network admin for help.',
  }),
  ...group('Directory Server Error', {
    DIRECTORY_SERVER_ERROR: 'Directory unavailable due to a server error. Please try again in a few minutes.',
  }),
  ...group('Are you sure you want to close your account', { [ACCOUNT_TERMINATE_CODE]: '' }),
]);

/** What the page declares to the native side once the chat application starts. */
export function supportedErrorCodes(): string[] {
  return [...ERROR_TABLE.keys(), ...CANNOT_ADD_CODES];
}

export interface QueuedError {
  info: ErrorInfo;
  title: string;
  body: string;
}

/** The title and body shown for a known code; undefined for a code without an entry. */
export function describeError(info: ErrorInfo, t: Translate): QueuedError | undefined {
  const entry = ERROR_TABLE.get(String(info.errorCode ?? ''));
  if (!entry) return undefined;
  const lines = typeof entry.body === 'string' ? [t(entry.body, info)] : entry.body(info, t);
  return { info, title: t(entry.title, info), body: lines.join('\n') };
}

export type ErrorRoute =
  | { kind: 'closeAccount' }
  | { kind: 'cannotAdd' }
  | { kind: 'unknown' }
  | { kind: 'queue'; error: QueuedError };

export function routeError(info: ErrorInfo, t: Translate): ErrorRoute {
  const code = String(info.errorCode ?? '');
  if (code === ACCOUNT_TERMINATE_CODE) return { kind: 'closeAccount' };
  if ((CANNOT_ADD_CODES as readonly string[]).includes(code)) return { kind: 'cannotAdd' };
  const error = describeError(info, t);
  return error ? { kind: 'queue', error } : { kind: 'unknown' };
}

export interface CannotAddModel {
  /** Drives the title's singular or plural; each section's own count drives its line. */
  count: number;
  sections: { kind: 'unauthorized' | 'unverified'; userIds: string[] }[];
}

const idList = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);

export function cannotAddModel(info: ErrorInfo): CannotAddModel {
  const unauthorized = idList(info.unauthorizedUserIds);
  const unverified = idList(info.unverifiedUserIds);
  const count = unauthorized.length + unverified.length;
  const sections: CannotAddModel['sections'] = [];
  if (unauthorized.length > 0) sections.push({ kind: 'unauthorized', userIds: unauthorized });
  if (unverified.length > 0) sections.push({ kind: 'unverified', userIds: unverified });
  return { count, sections };
}
