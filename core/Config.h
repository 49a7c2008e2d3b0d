#pragma once

#include <QString>

// Everything the application builds in: service addresses, the trusted CA
// bundle, the local database key and the update feed. The values come from
// the build configuration; nothing is read from the environment or the
// command line.
class Config
{
public:
    struct Values
    {
        QString serviceUrl;      // base address of the remote service
        QString caBundle;        // CA file trusted for TLS; empty: the system store
        QString weatherUrl;      // base address of the weather service
        QString weatherSite;     // web site where a user obtains a weather service key
        QString databaseKey;     // key of the local encrypted database
        QString updateUrl;       // address of the signed update feed
        QString updatePublicKey; // hex of the feed's DER public-key structure
        qint64 updateMaxDownload = 0; // largest update archive downloaded, in bytes
        qint64 updateMaxUnpack = 0;   // most bytes an update archive unpacks to
        QString dataRoot;        // per-user application-data root; empty: the platform's
    };

    // Fixed application identifier sent with every service request.
    static constexpr const char *ApplicationGuid = "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47";
    // Name of the application's folder inside the per-user data root.
    static constexpr const char *ApplicationFolderName = "Kelvora";

    static QString ServiceUrl();
    static QString CaBundle();
    static QString WeatherUrl();
    static QString WeatherSite();
    static QString DatabaseKey();
    static QString UpdateUrl();
    static QString UpdatePublicKey();
    static qint64 UpdateMaxDownload();
    static qint64 UpdateMaxUnpack();

    // The per-user application-data root (~/.local/share on Linux) and the
    // application's own folder inside it.
    static QString DataRoot();
    static QString ApplicationFolder();

    // The values the build configured.
    static Values Defaults();

    // Test-only: replace the values for the rest of the process.
    static void OverrideForTests(const Values &values);
    // Test-only: the values now in force, to change a few of them.
    static Values Current();
};
