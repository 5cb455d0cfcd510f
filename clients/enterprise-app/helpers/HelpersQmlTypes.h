#pragma once

class QQmlEngine;

// Registers the helper items for QML: the e-mail validator in "Validators",
// the scroll rectangle, popups and switch state in "com.korvo.widgets", the
// voice memo states in "com.korvo.interfaces" (all 1.0), and the box
// callback wrappers as meta-types. Call once, before any QML file is loaded.
class HelpersQmlTypes
{
public:
    static void registerTypes();
    // Adds the "standardiconprovider" to an engine (which takes ownership).
    static void addIconProvider(QQmlEngine *engine);
};
