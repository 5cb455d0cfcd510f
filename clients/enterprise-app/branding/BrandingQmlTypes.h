#pragma once

// Registers the branding, style and coach-mark types for QML: the native
// buttons and their style helper in "com.korvo.widgets", the coach-mark
// enumerations in "com.korvo.interfaces", all version 1.0. Call once,
// before any QML file is loaded.
class BrandingQmlTypes
{
public:
    static void registerTypes();
};
