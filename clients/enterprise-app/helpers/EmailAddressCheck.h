#pragma once

class QString;

// Whether the text, trimmed, is one syntactically valid e-mail address
// (local part at most 64 characters, whole address at most 254, dotted
// domain or bracketed IPv4/IPv6 literal). Case-insensitive.
bool isValidEmailAddress(const QString &text);
