/*
 * Holds one process-wide Values record, filled on first use from the build configuration macros,
 * and answers every getter from it. Tests may replace the whole record. DataRoot falls back to the
 * platform's generic data location when no root is set, and ApplicationFolder adds the fixed
 * folder name below that root.
 */
#include "core/Config.h"

#include <BuildConfig.h>

#include <QDir>
#include <QStandardPaths>

namespace {

Config::Values &values()
{
    // A function-local static is initialised on the first call, so the build values are read once
    // and each later call sees any override.
    static Config::Values v = Config::Defaults();
    return v;
}

} // namespace

Config::Values Config::Defaults()
{
    Values v;
    v.serviceUrl = QStringLiteral(KELVORA_CFG_SERVICE_URL);
    v.caBundle = QStringLiteral(KELVORA_CFG_CA_BUNDLE);
    v.weatherUrl = QStringLiteral(KELVORA_CFG_WEATHER_URL);
    v.weatherSite = QStringLiteral(KELVORA_CFG_WEATHER_SITE);
    v.databaseKey = QStringLiteral(KELVORA_CFG_DB_KEY);
    v.updateUrl = QStringLiteral(KELVORA_CFG_UPDATE_URL);
    v.updatePublicKey = QStringLiteral(KELVORA_CFG_UPDATE_PUBLIC_KEY);
    v.updateMaxDownload = KELVORA_CFG_UPDATE_MAX_DOWNLOAD;
    v.updateMaxUnpack = KELVORA_CFG_UPDATE_MAX_UNPACK;
    return v;
}

QString Config::ServiceUrl() { return values().serviceUrl; }
QString Config::CaBundle() { return values().caBundle; }
QString Config::WeatherUrl() { return values().weatherUrl; }
QString Config::WeatherSite() { return values().weatherSite; }
QString Config::DatabaseKey() { return values().databaseKey; }
QString Config::UpdateUrl() { return values().updateUrl; }
QString Config::UpdatePublicKey() { return values().updatePublicKey; }
qint64 Config::UpdateMaxDownload() { return values().updateMaxDownload; }
qint64 Config::UpdateMaxUnpack() { return values().updateMaxUnpack; }

QString Config::DataRoot()
{
    // Defaults leave dataRoot empty, so this branch is taken only after an override sets a root.
    if (!values().dataRoot.isEmpty())
        return values().dataRoot;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString Config::ApplicationFolder()
{
    // Example: a data root of /home/u/.local/share gives /home/u/.local/share/Kelvora.
    return QDir(DataRoot()).filePath(QString::fromLatin1(ApplicationFolderName));
}

// Replaces every field, including dataRoot, so callers start from Current() when they want to
// change only a few.
void Config::OverrideForTests(const Values &v) { values() = v; }

Config::Values Config::Current() { return values(); }
