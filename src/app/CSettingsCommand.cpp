#include "CSettingsCommand.h"

#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CSettingsByName.h"
#include "CSingleInstance.h"
#include "CWebSettings.h"

namespace {

void Say(std::FILE* to, const QString& line) {
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

QString CSettingsCommand::RunningNote() {
    return QStringLiteral("Tavero is running: it takes the new settings at its next start");
}

int CSettingsCommand::Run(std::FILE* out, std::FILE* err) const {
    CSettingsByName settings;
    settings.Load();
    // Every assignment is checked before anything is written, so a mistake
    // in the last one leaves the file as it was.
    for (const QString& assignment : m_assignments)
        if (auto error = settings.Set(assignment)) {
            Say(err, QStringLiteral("tavero: ") + *error);
            return kRefused;
        }
    if (auto error = settings.Check()) {
        Say(err, QStringLiteral("tavero: ") + *error);
        return kRefused;
    }
    if (!m_assignments.isEmpty()) {
        if (!settings.Save()) {
            Say(err, QStringLiteral("tavero: the settings could not be written to %1; nothing "
                                    "was changed")
                         .arg(CConfiguration::GetFilePath()));
            return kNotWritten;
        }
        if (CSingleInstance::IsHeld(CSingleInstance::kProgram))
            Say(err, QStringLiteral("tavero: ") + RunningNote());
    }
    if (m_bShow) {
        // What cannot be read is said as the program says it at start, and
        // shown as what it uses instead: the defaults.
        if (CConfiguration::IsRecordDamaged(QStringLiteral("Setting"), QStringLiteral("Data")))
            Say(err, QStringLiteral("tavero: the settings in %1 cannot be read; the defaults are "
                                    "used")
                         .arg(CConfiguration::GetFilePath()));
        QStringList problems;
        CConnectionSettings::Load(&problems);
        CWebSettings::Load(&problems);
        for (const QString& problem : problems)
            Say(err, QStringLiteral("tavero: ") + problem);
        CSettingsByName shown;
        shown.Load();
        for (const QString& line : shown.Show())
            Say(out, line);
    }
    std::fflush(out);
    return kDone;
}
