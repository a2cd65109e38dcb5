#pragma once

#include "CTrace.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The input monitor: the trace's lines live, newest at the bottom, in a
// normal window on the operator's screen. It keeps the last kKeptLines, each
// cut to kLineChars characters and a mark saying how many were cut; it
// takes lines only as fast as it shows them, so under a flood it skips lines
// and says how many, and never slows the display. Closing it stops
// collecting (the window is deleted on close).
class CInputMonitor : public QWidget, public CTraceReader {
    Q_OBJECT

public:
    static constexpr int kKeptLines = 10000;
    // Lines waiting for the next refresh; beyond them lines are skipped.
    static constexpr int kPendingLines = 2000;
    // A line longer than this is cut; so the view holds at most about
    // kKeptLines * kLineChars characters whatever the input.
    static constexpr int kLineChars = 512;
    // Characters waiting for the next refresh, which appends them all at once
    // on the window's thread; beyond them lines are skipped.
    static constexpr int kPendingChars = 16 * 1024;
    static constexpr int kRefreshMs = 100;

    explicit CInputMonitor(CTrace& trace, QWidget* parent = nullptr);
    ~CInputMonitor() override;

    bool HasRoom() const override;
    void Take(const QString& line) override;
    void Skip() override;

    // What the view shows, and how many lines were skipped in all.
    QStringList ShownLines() const;
    qint64 SkippedLines() const { return m_nSkipped; }
    static QString SkippedNote(qint64 count);
    // line, or its first kLineChars characters and how many more it had.
    static QString CutLine(const QString& line);

protected:
    // An empty path when the user cancels.
    virtual QString AskSaveFile();

private:
    void Refresh();
    void SaveAs();

    CTrace& m_trace;
    QPlainTextEdit* m_view;
    QPushButton* m_pause;
    QLabel* m_status;
    QStringList m_pending;
    qsizetype m_nPendingChars = 0;
    qint64 m_nSkipped = 0;
    qint64 m_nSkippedShown = 0;
    QTimer m_refresh;
};
