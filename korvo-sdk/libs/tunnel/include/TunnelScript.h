#pragma once

// Test controls of the tunnel stand-in. Not part of the library's C calls.

#include <QList>
#include <QString>
#include <QStringList>

namespace TunnelScript {

// The codes the next starts answer, in order; once used up, starts answer 0.
void setCodes(const QList<int> &codes);
// Lines sent to the log callback at the start of the next start call.
void setStartLogLines(const QStringList &lines);
// Every start blocks this long before it answers.
void setStartDelayMs(int ms);
// The relay answers CONNECT requests for `name` with this address.
void setHostAlias(const QString &name, const QString &address);
// What the calls received: the time-out of every start, their registration
// texts, the number of stops; and the connections the relay opened.
QList<int> startTimeouts();
QStringList startRegistrations();
int stopCalls();
int relayedConnections();
// Stops any tunnel and forgets every script and record.
void reset();

} // namespace TunnelScript
