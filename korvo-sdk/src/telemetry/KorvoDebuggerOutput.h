#pragma once

class QString;

// Stands in for the platform's debugger output, which receives every
// formatted log line on the desktop platform the client ships for. There is
// no such channel here: the text is dropped.
class KorvoDebuggerOutput
{
public:
    static void write(const QString &text);
};
