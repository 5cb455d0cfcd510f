#pragma once

// The screen-saver watcher: whether the screen counts as locked (input
// desktop closed or a screen saver running). The stand-in cannot see the
// screen and always finds it unlocked.
class KorvoScreenSaver
{
public:
    // Refreshes the flag; the presence value of a change (2 away, 1 active),
    // or 0 when nothing changed.
    int refresh();
    bool screenLocked() const { return m_locked; }

    // What the platform reports; the stand-in answers false.
    static bool platformReportsLocked();

private:
    bool m_locked = false;
};
