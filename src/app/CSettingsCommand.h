#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// tavero --show and --set Name=value: reads and changes the settings file
// by name, with no display and without starting the program, so a box with
// no desktop is set up over SSH.
class CSettingsCommand {
public:
    // Exit statuses: done, a bad name or value (nothing written), the file
    // could not be written (the old one stays).
    static constexpr int kDone = 0;
    static constexpr int kRefused = 2;
    static constexpr int kNotWritten = 1;

    // assignments: the --set values in their order; show: print the
    // settings after them. The settings file is CConfiguration's.
    CSettingsCommand(const QStringList& assignments, bool show)
        : m_assignments(assignments), m_bShow(show) {}

    int Run(std::FILE* out, std::FILE* err) const;

    // What --set says when a Tavero runs: it reads the file only at start.
    static QString RunningNote();

private:
    QStringList m_assignments;
    bool m_bShow = false;
};
