#pragma once

#include <QString>

// The running edition's identity, computed on request from the process-wide
// start values (client type, edition flags, environment) and the version
// numbers. Callable from any thread once the facade has set the inputs.

// Packed version: major * 10000000 + minor * 10000 + patch * 100 + build digits.
void setVersionNumbers(int packedVersion, int buildNumber);
int packedVersion();
void versionParts(int *major, int *minor, int *patch, int *build);
QString versionString(bool withPrefix);
QString buildString(bool withWord);
QString buildDigitsText();
QString fullVersionString();

// Stops start-up ("App not defined") for an edition without a name.
QString editionName();
QString companyName();
QString platformName();

QString crashReportDsn();
QString crashReportMinidumpUrl();

// Empty when the edition and environment get no automatic updates.
QString updateFeedUrl();

// Fills the edition defaults below; stops start-up ("Product not defined")
// for the hosted edition in an unknown environment.
void initEditionDefaults();
QString defaultBaseUrl();
QString defaultCompanionUrl();
QByteArray signInUrlScheme();

// The path with which every messaging server's base address ends.
QString serverBasePathSuffix();
// True for client type 1 (the standard and government editions).
bool isStandardClientType();
