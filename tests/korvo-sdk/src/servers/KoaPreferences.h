#pragma once

#include "SettingsQueryFakes.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"

#include <memory>

// A preferences object whose KOA proxy switch is on: the main store with the
// switch written, and a runtime that answers that a KOA vendor exists (the
// switch reads off without one). Made inside a settings test environment.
struct KoaPreferences
{
    KoaPreferences()
    {
        main = createSettingsStore();
        runtime.vendor = true;
        main->setRuntime(&runtime);
        KorvoSettings::setEnableProxy(main, true);
        preferences = std::make_unique<KorvoClientSettings>(false);
        preferences->setRuntime(&runtime);
    }
    ~KoaPreferences()
    {
        preferences.reset();
        releaseSettingsStore();
    }

    FakeSettingsRuntime runtime;
    KorvoSettings *main = nullptr;
    std::unique_ptr<KorvoClientSettings> preferences;
};
