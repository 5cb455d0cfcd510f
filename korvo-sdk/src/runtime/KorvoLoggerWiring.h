#pragma once

class KorvoClientSettings;

// Where the runtime joins the logger to the rest of the client: the
// facade's start-up and quit steps, the user's logging settings, and the
// redaction switch of the layers that keep their own copy of it.
class KorvoLoggerWiring
{
public:
    // The facade's constructor, after the command line is parsed: forced
    // logging, the production switch, then the handler; from here on every
    // line is held or dropped. Outside production each line also goes to
    // standard error as it arrives.
    static void installHandler(bool production);

    // The facade's start-up: starts the logger when the stored setting or
    // the command line asks for it, else drops the held lines and accepts no
    // more; then reads the extended-logging setting.
    static void startOrDiscard();

    // The facade's quit slot, last: writes what is queued and stops.
    static void stop();

    // The user's logging settings reach the logger and the redaction switch.
    static void connectSettings(KorvoClientSettings *settings);

    // Passes the one redaction switch on to the layers that keep a copy.
    static void applyRedaction();
};
