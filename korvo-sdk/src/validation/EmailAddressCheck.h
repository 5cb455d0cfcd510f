#pragma once

class QString;

// Whether the text, trimmed of white space at both ends, is a syntactically
// valid e-mail address: at most 254 characters, a local part of at most 64,
// dot-atoms or quoted strings before the "@", host-name labels or a bracketed
// IPv4/IPv6 literal after it. Upper and lower case are the same.
bool isValidEmailAddress(const QString &text);
