#pragma once

#include "CConnectionSettings.h"
#include "CPDProperties.h"
#include "CSettingsForm.h"
#include "CWebSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Every setting the dialogs change, by a name a person types: the record's
// fields by plain names, the [Connections] keys by their own names and the
// [Web] keys as Web.Key (the web server's port is not the TCP Port). Values
// go through the dialogs' own checks, and the record is written as the
// settings dialog writes it, so neither way can store what the other would
// refuse.
class CSettingsByName {
public:
    // The names in the order Show lists them: the settings dialog's, then the
    // connections dialog's, then the rest of the web server's.
    static QStringList Names();

    // The settings as the program would use them: what cannot be read
    // counts as its default.
    void Load();
    // One "Name=value" line per setting, in the order of Names.
    QStringList Show() const;
    // Takes "Name=value" (the name in any case); an error names the
    // assignment and says why. Nothing is written.
    std::optional<QString> Set(const QString& assignment);
    // The dialogs' checks of everything taken together; an error names the
    // setting. Run before Save.
    std::optional<QString> Check();
    // Writes the record and both sections in one replacement of the file;
    // false when it could not be written (the old file is then as it was).
    bool Save() const;

private:
    enum class Part { Record, Connections, Web };
    struct Entry;
    static const std::vector<Entry>& Table();
    static const Entry* Find(const QString& name);
    // How a later check names a setting: as given ("--set Rows=11"), or as
    // stored.
    QString Named(const QString& name) const;

    CPDProperties m_props;
    CSettingsForm m_form;
    // The record's one source, which the dialog shows in the edit of its mode.
    QString m_strFooterSource;
    CConnectionSettings m_connections;
    CWebSettings m_web;
    // The assignments taken, by setting, and which parts of the file they change.
    std::vector<std::pair<QString, QString>> m_given;
    bool m_bChanged[3] = {false, false, false};
};
