/*
 * A label that opens a URL or a local file when clicked and shows its state by colour and
 * underline. Mouse events drive two flags, m_bPressed for a click in progress and m_bMouseOver for
 * hover, while m_bOpened records an opened target. TextColor() picks the colour from the last two
 * and UpdateColor() puts it into the palette, so UpdateColor() must run after a change to either
 * flag or to the colours.
 */
#include "CHyperLink.h"

#include "ColorRef.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>

CHyperLink::CHyperLink(const QString& text, const QString& target, QWidget* parent)
    : QLabel(parent), m_strTarget(target.isEmpty() ? text : target) {
    setTextFormat(Qt::PlainText);
    setText(text.isEmpty() ? m_strTarget : text);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Hover starts again on the first move after a click, as in a browser.
    setMouseTracking(true);
    m_fontPlain = font();
    m_fontPlain.setUnderline(false);
    m_fontUnderlined = m_fontPlain;
    m_fontUnderlined.setUnderline(true);
    setFont(m_fontPlain);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_strTarget);
    UpdateColor();
}

CHyperLink::~CHyperLink() = default;

void CHyperLink::SetColors(std::uint32_t link, std::uint32_t visited, std::uint32_t hover) {
    m_clrLink = link;
    m_clrVisited = visited;
    m_clrHover = hover;
    UpdateColor();
}

QColor CHyperLink::TextColor() const {
    if (m_bMouseOver)
        return ColorFromRef(m_clrHover);
    return ColorFromRef(m_bOpened ? m_clrVisited : m_clrLink);
}

void CHyperLink::ApplyUnderlineMode(int mode) {
    if (mode == m_nUnderlineMode)
        return;
    setFont(mode == kUnderlineAlways ? m_fontUnderlined : m_fontPlain);
    m_nUnderlineMode = mode;
}

void CHyperLink::MarkOpened(bool opened) {
    m_bOpened = opened;
    UpdateColor();
}

// Fits the widget to its text while holding the aligned edge or centre in place. The underlined
// font is measured, whichever font is showing. With right alignment, a left edge of 100, a width
// of 200 and a text of 80 without margins, the new left edge is 100 + 200 - 80 = 220.
void CHyperLink::FitToText() {
    if (!m_bFitToText)
        return;
    const QRect outer = geometry();
    const QRect inner = contentsRect();
    const QFontMetrics metrics(m_fontUnderlined);
    const int height = metrics.height() + (outer.height() - inner.height());
    const int width = metrics.horizontalAdvance(text()) + (outer.width() - inner.width());

    QRect fitted = outer;
    if (alignment() & Qt::AlignVCenter)
        fitted.setTop(outer.top() + (outer.height() - height) / 2);
    fitted.setHeight(height);
    if (alignment() & Qt::AlignHCenter)
        fitted.setLeft(outer.left() + (outer.width() - width) / 2);
    else if (alignment() & Qt::AlignRight)
        fitted.setLeft(outer.left() + outer.width() - width);
    fitted.setWidth(width);
    setGeometry(fitted);
}

QUrl CHyperLink::TargetUrl(const QString& target) {
    // Paths are tested first, since a drive letter such as C: would otherwise be read as a URL
    // scheme.
    if (QDir::isAbsolutePath(target))
        return QUrl::fromLocalFile(target);
    return QUrl(target, QUrl::StrictMode);
}

bool CHyperLink::OpenTarget(const QString& target) {
    const QUrl url = TargetUrl(target);
    // A target without a scheme, such as page.html, makes a relative URL and is refused.
    if (!url.isValid() || url.isRelative())
        return false;
    // Handlers are started detached and report only that they started, so a
    // missing file has to be caught here.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    return QDesktopServices::openUrl(url);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    StartHover();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    EndHover();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        StartHover();
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_bPressed = true;
    QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button pressed and released on the link; releasing it elsewhere
    // cancels the click. The flag is read here before it is cleared, and Click() runs only after
    // the base class has handled the event.
    const bool click = m_bPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Click();
}

void CHyperLink::StartHover() {
    if (m_bMouseOver)
        return;
    m_bMouseOver = true;
    if (m_nUnderlineMode == kUnderlineHover)
        setFont(m_fontUnderlined);
    UpdateColor();
}

void CHyperLink::EndHover() {
    m_bMouseOver = false;
    if (m_nUnderlineMode != kUnderlineAlways)
        setFont(m_fontPlain);
    UpdateColor();
}

void CHyperLink::Click() {
    // The link shows its visited or unvisited colour at once, though the
    // pointer is still over it.
    m_bMouseOver = false;
    const bool opened = OpenTarget(m_strTarget);
    if (opened)
        MarkOpened(true);
    else
        QApplication::beep();
    // Needed when opening failed: MarkOpened() refreshes the colour by itself, but after the beep
    // the hover colour would still be showing.
    UpdateColor();
    emit Clicked(opened);
}

void CHyperLink::UpdateColor() {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, TextColor());
    setPalette(colors);
    update();
}
