/*
 * Shows trace lines live in two stages: Take queues each accepted line in m_pending, and a timer
 * moves the whole queue into the text view. HasRoom says whether the queue accepts another line,
 * and Skip counts those left out. Pausing stops both stages, so queued lines wait until the button
 * is released. The window registers as the trace's reader when built and withdraws when destroyed.
 */
#include "CInputMonitor.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

CInputMonitor::CInputMonitor(CTrace& trace, QWidget* parent)
    : QWidget(parent, Qt::Window), m_trace(trace), m_view(new QPlainTextEdit),
      m_pause(new QPushButton(QStringLiteral("Pause"))), m_status(new QLabel) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Input Monitor"));
    m_view->setObjectName("lines");
    m_view->setReadOnly(true);
    m_view->setMaximumBlockCount(kKeptLines);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFont(QStringLiteral("Monospace")));
    m_pause->setObjectName("pause");
    m_pause->setCheckable(true);
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    clear->setObjectName("clear");
    auto* save = new QPushButton(QStringLiteral("Save As..."));
    save->setObjectName("saveAs");
    m_status->setObjectName("status");
    // Waiting lines go too, or the next refresh would bring them back; the skipped count carries
    // on.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_view->clear();
        m_pending.clear();
        m_nPendingChars = 0;
    });
    connect(save, &QPushButton::clicked, this, [this] { SaveAs(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_pause);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    resize(900, 480);

    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    m_refresh.start();
    // Registered last, since HasRoom and Take rely on the members set up above.
    m_trace.SetReader(this);
}

CInputMonitor::~CInputMonitor() {
    // Another reader may have taken over since; its registration must survive this window.
    if (m_trace.GetReader() == this)
        m_trace.SetReader(nullptr);
}

bool CInputMonitor::HasRoom() const {
    // Paused, the view stands still to be read; what comes meanwhile is
    // counted, not kept.
    return !m_pause->isChecked() && m_pending.size() < kPendingLines &&
           m_nPendingChars < kPendingChars;
}

void CInputMonitor::Take(const QString& line) {
    // A chunk of one-byte commands makes a line of thousands of characters;
    // the view keeps its head, and the trace file keeps it whole.
    QString kept = CutLine(line);
    // Counted before the move, which leaves kept unspecified.
    m_nPendingChars += kept.size();
    m_pending << std::move(kept);
}

QString CInputMonitor::CutLine(const QString& line) {
    if (line.size() <= kLineChars)
        return line;
    // A line of 600 characters keeps 512 and ends in " ... 88 characters cut".
    return line.left(kLineChars) +
           QStringLiteral(" ... %1 characters cut").arg(line.size() - kLineChars);
}

void CInputMonitor::Skip() {
    ++m_nSkipped;
}

QString CInputMonitor::SkippedNote(qint64 count) {
    return count == 1 ? QStringLiteral("... 1 line skipped ...")
                      : QStringLiteral("... %1 lines skipped ...").arg(count);
}

void CInputMonitor::Refresh() {
    // Paused, the view stands still.
    if (m_pause->isChecked())
        return;
    // Notes only what was skipped since the last note: with 7 in all and 5 already told, it says
    // 2.
    if (m_nSkipped > m_nSkippedShown) {
        m_view->appendPlainText(SkippedNote(m_nSkipped - m_nSkippedShown));
        m_nSkippedShown = m_nSkipped;
    }
    if (!m_pending.isEmpty()) {
        m_view->appendPlainText(m_pending.join(QLatin1Char('\n')));
        m_pending.clear();
        m_nPendingChars = 0;
    }
    m_status->setText(m_nSkipped > 0 ? QStringLiteral("%1 lines skipped so far").arg(m_nSkipped)
                                     : QString());
}

QStringList CInputMonitor::ShownLines() const {
    // Dropping empty parts makes an empty view give an empty list, not one empty string.
    return m_view->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString CInputMonitor::AskSaveFile() {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), QString(),
                                        QStringLiteral("Text Files (*.txt);;All Files (*)"));
}

void CInputMonitor::SaveAs() {
    const QString path = AskSaveFile();
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray text = m_view->toPlainText().toUtf8() + '\n';
    // The order matters: QSaveFile replaces an existing file only on commit, so a failed open or
    // short write leaves the old one intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        QMessageBox::warning(this, QStringLiteral("Tavero"),
                             QStringLiteral("The lines could not be saved to %1.").arg(path));
}
