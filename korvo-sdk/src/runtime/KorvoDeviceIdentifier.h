#pragma once

#include <QString>

// The identifier this installation reports as its device in login and
// registration requests.
//
// Without a data location it is the user's platform identifier. With one it
// is kept in ".korvoid" in the data directory, generated on first use. A
// broken file is replaced while no account database exists yet; once one
// exists (the identifier keys it) a broken file is an error and the answer
// is empty, which the callers treat as a failure.
QString getDeviceIdentifier();
// The user's platform identifier, followed by ":" and the test user's name
// when the test-user option named one.
QString platformDeviceIdentifier();
void setDeviceIdentifierUser(const QString &userName);
