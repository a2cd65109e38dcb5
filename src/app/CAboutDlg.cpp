/*
 * Builds the About dialog with its icon, texts, documentation link and OK button, and puts it near
 * the lower right corner of a screen. The constructor places everything by DialogUnits, which
 * turns font-relative units into pixels, so the layout follows the font in force at that moment
 * and is not redone later. The link's target is settled then too, by DocumentationPath. The
 * position is worked out in showEvent, which hands the screen's bounds and the dialog's outer size
 * to PlaceAt.
 */
#include "CAboutDlg.h"

#include "CHyperLink.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

// Gaps in pixels, unlike the layout inside the dialog, which is in dialog units.
constexpr int kRightMargin = 5;
constexpr int kBottomMargin = 100;

QPixmap ProgramIcon() {
    const QPixmap pixmap(QStringLiteral(":/tavero.png"));
    // A pixmap is null if the resource is absent or unreadable; the application's window icon then
    // takes its place.
    if (!pixmap.isNull())
        return pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QApplication::windowIcon().pixmap(32, 32);
}

QLabel* AddText(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at markup in the string. The label belongs to its parent,
    // which deletes it.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(where);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("About Tavero"));

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon());
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setGeometry(DialogUnits(11, 17, 21, 23));

    AddText(this, QStringLiteral("Vantrel Tavero Utility"), DialogUnits(40, 10, 143, 34));

    m_link = new CHyperLink(QStringLiteral("Tavero documentation"),
                            DocumentationPath(QCoreApplication::applicationDirPath()), this);
    m_link->setGeometry(DialogUnits(41, 32, 113, 8));
    m_link->FitToText();

    AddText(this, QStringLiteral("Copyright \u00A9 Vantrel. All rights reserved."),
            DialogUnits(32, 62, 143, 39));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(DialogUnits(70, 89, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(DialogUnits(0, 0, 190, 110).size());
}

CAboutDlg::~CAboutDlg() = default;

// On a monitor from 0, 0 to 1920, 1080, a dialog of 400 x 250 goes to 1515, 730.
QPoint CAboutDlg::PlaceAt(const Rect& monitor, int width, int height) {
    return {monitor.left + monitor.Width() - width - kRightMargin,
            monitor.top + monitor.Height() - height - kBottomMargin};
}

// Tries three places in turn, and the first that exists wins. For /opt/tavero/bin these are that
// folder, /opt/tavero and /opt/tavero/share/doc/tavero. If none has the file, the first path is
// returned all the same, so the result is never empty but may name a missing file.
QString CAboutDlg::DocumentationPath(const QString& programDir) {
    const QDir dir(programDir);
    const QString beside = dir.absoluteFilePath(QStringLiteral("README.md"));
    if (QFileInfo::exists(beside))
        return beside;
    const QString above = QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../README.md")));
    if (QFileInfo::exists(above))
        return above;
    // Installed: bin/ beside share/doc/tavero/.
    const QString installed =
        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/doc/tavero/README.md")));
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Picks the screen that covers the desktop's origin, or the primary one if none does. With no
    // screen at all the dialog stays where it is.
    QScreen* screen = QGuiApplication::screenAt(QPoint(1, 1));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Right and bottom are computed from the size because QRect::right() and bottom() lie one
    // pixel short of the edge.
    const Rect monitor{area.left(), area.top(), area.left() + area.width(),
                       area.top() + area.height()};
    const QRect frame = frameGeometry();
    move(PlaceAt(monitor, frame.width(), frame.height()));
    raise();
    activateWindow();
}

QRect CAboutDlg::DialogUnits(int x, int y, int width, int height) const {
    const QFontMetrics metrics(font());
    const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters divided by 26 give twice the mean width, and adding 1 before halving rounds
    // it: 364 pixels give 14, then 15 / 2 = 7.
    const int baseX = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    // A unit is a quarter of the mean width and an eighth of the height. Multiplying first keeps
    // the precision: with a width of 7, 190 units are 1330 / 4 = 332 pixels.
    return {x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8};
}
