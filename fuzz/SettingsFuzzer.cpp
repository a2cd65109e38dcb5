// Reads arbitrary bytes as the settings file, then checks that the display
// properties load what the reader saw and that a record written into the
// same file reads back unchanged.

#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CPDProperties.h"
#include "FuzzSupport.h"
#include "SettingsRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString kSection = QStringLiteral("Setting");
const QString kKey = QStringLiteral("Data");

bool SameRecord(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b),
                       sizeof(SettingsRecord)) == 0;
}

QString& FilePath() {
    static QString path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every write is committed to disk; in memory that costs nothing.
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir folder((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                QStringLiteral("/tavero-fuzz-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    BeforeStop() = [] { folder.remove(); };
    FilePath() = folder.filePath(QStringLiteral("Setting.ini"));
    CConfiguration::SetPathOverride(FilePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        QFile file(FilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    SettingsRecord record;
    const bool read = CConfiguration::Read(kSection, kKey, record);
    CPDProperties properties;
    properties.Load();
    Require(SameRecord(properties.m_settings, read ? record : SettingsRecord()),
            "the properties hold what was read, or the defaults");
    // Text fields of a foreign record need not be terminated.
    (void)properties.GetFontName();
    (void)properties.GetHeaderFile();
    (void)properties.GetFooterSource();
    (void)properties.GetSaverFile();

    // Writing keeps the rest of the file; what it wrote must read back.
    record.m_nPort ^= 0x5A5A;
    if (CConfiguration::Write(kSection, kKey, record)) {
        SettingsRecord again;
        again.m_nPort = -1;
        Require(CConfiguration::Read(kSection, kKey, again), "a written record reads back");
        Require(SameRecord(again, record), "a written record reads back unchanged");

        // The readable section beside it: whatever the file held there is
        // read without harm, and what a save writes reads back, record too.
        CConnectionSettings connections = CConnectionSettings::Load();
        connections.m_strVirtualPort = QStringLiteral("/tmp/tavero-display");
        if (connections.Save()) {
            Require(CConnectionSettings::Load() == connections, "saved connections read back");
            Require(CConfiguration::Read(kSection, kKey, again) && SameRecord(again, record),
                    "the record survives a save of the connections");
        }
    }
    return 0;
}
