#pragma once

#include <QString>
#include <QStringList>

class CInputs;
class QScreen;
class CWebService;

// What the program tells of itself, kept in one place: what listens where,
// who writes, and what keeps an input from working. The inputs and the web
// service know their own parts; this reads them for whoever tells them.
class CProgramStatus {
public:
    CProgramStatus(const CInputs& inputs, const CWebService& web);

    // Why the web server is off, or empty.
    void SetWebProblem(const QString& problem) { m_strWebProblem = problem; }
    // What keeps an input from working, one line each; empty when all work.
    QStringList Problems() const;
    // What the tray icon's tip says: what Tavero listens on, who is
    // connected, refusals, then what keeps an input from working.
    QString TrayTip() const;

    // The line said once at start, for someone reading it out over the
    // phone: the screen the display shows on and its size in pixels, then
    // each input and where it listens or reads.
    QString StartLine(const QScreen* screen) const;

private:
    const CInputs& m_inputs;
    const CWebService& m_web;
    QString m_strWebProblem;
};
