#pragma once

#include "SettingsRecord.h"

#include <QString>

#include <utility>
#include <vector>

// Reader and writer of "Setting.ini", a Windows profile file that holds the
// settings record as a profile structure value, so the file moves between
// systems unchanged. It keeps no state; the location is worked out on each call.
class CConfiguration {
public:
    // Files above this size are treated as damaged and never rewritten.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // The executable's folder with a trailing separator; empty when the
    // system cannot tell.
    static QString GetModuleFolder();
    // The override when one is set; otherwise "Setting.ini" beside the program
    // where that can work, else in the user's configuration folder (see
    // ChooseFilePath).
    static QString GetFilePath();
    // The rule behind GetFilePath: beside the program when a file is there,
    // or when its folder is writable and not part of the system's own tree
    // (/usr); otherwise configHome/tavero/Setting.ini.
    static QString ChooseFilePath(const QString& moduleFolder, bool besideExists,
                                  bool folderWritable, const QString& configHome);
    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    static QString ConfigHome();

    // Replaces the file location for the whole process; an empty path restores
    // the default location.
    static void SetPathOverride(const QString& path);
    static QString GetPathOverride();

    // Fills record from the structure value of key in section. When the version
    // is not "2" the record gets the defaults; when the value is missing, of
    // another length or fails its checksum the record is left as it was.
    // Returns true only when the record was read.
    static bool Read(const QString& section, const QString& key, SettingsRecord& record);
    // True when the file is there but the record in section cannot be read
    // from it, so that the defaults stand in for settings someone made. A
    // missing file, or one without the section, is no fault.
    static bool IsRecordDamaged(const QString& section, const QString& key);
    // Writes version "2" and the record into section, keeping every other line
    // of the file, and replaces the file atomically (written beside it,
    // synced, renamed over it, and the folder synced). Returns false when the
    // file could not be written; the old file is then left as it was.
    static bool Write(const QString& section, const QString& key, const SettingsRecord& record);

    using Values = std::vector<std::pair<QString, QString>>;
    // The key=value lines of section, in the file's order; empty when the file
    // or the section is missing or unreadable. As profile readers do, the
    // first of two lines with one key (in any case) counts.
    static Values ReadSection(const QString& section);
    // Sets each key of values in section, adding the section and keys that are
    // missing, keeping every other line, and replaces the file atomically. A
    // value that holds a line break is refused, so it cannot add lines of its
    // own. Returns false when nothing was written.
    static bool WriteValues(const QString& section, const Values& values);

    using Sections = std::vector<std::pair<QString, Values>>;
    // The record (when given) as Write writes it and the sections as
    // WriteValues writes them, in one replacement of the file: after a power
    // cut it holds all of them or none.
    static bool WriteAll(const QString& recordSection, const QString& key,
                         const SettingsRecord* record, const Sections& sections);
};
