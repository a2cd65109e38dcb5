/*
 * Keeps a picture, a background colour and one line of text, and turns them into pixels at paint
 * time. The setters only store their values, while paintEvent builds the font and the alignment
 * afresh from those fields. TextArea measures with the same font and alignment as the paint, which
 * lets ChangeText limit its repaint to the strip that the old and the new text cover.
 */
#include "CBitmapPicture.h"

#include "ColorRef.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

CBitmapPicture::CBitmapPicture(QWidget* parent) : QWidget(parent) {
    // The paint covers the whole control; erasing first would only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CBitmapPicture::~CBitmapPicture() = default;

bool CBitmapPicture::SetBitmap(const QString& path) {
    if (!m_strPath.isEmpty() && m_strPath == path)
        return false;
    const bool loaded = m_picture.LoadFromFile(path);
    // A failed load forgets the path, so asking for the same file again reads it again instead of
    // returning early.
    m_strPath = loaded ? path : QString();
    return loaded;
}

bool CBitmapPicture::LoadFromResource(const QString& resourcePath) {
    // The picture no longer comes from a file. Keeping the old path would
    // make a later SetBitmap of that same file a no-op that leaves the
    // built-in picture showing.
    m_strPath.clear();
    return m_picture.LoadFromResource(resourcePath);
}

void CBitmapPicture::SetFont(const QString& faceName, int height, std::uint32_t color,
                             std::uint8_t styleFlags) {
    m_strFaceName = faceName;
    m_nFontHeight = height;
    m_crText = color;
    m_bBold = m_bBold || (styleFlags & kBold);
    m_bItalic = m_bItalic || (styleFlags & kItalic);
    m_bUnderline = m_bUnderline || (styleFlags & kUnderline);
    m_bStrikeOut = m_bStrikeOut || (styleFlags & kStrikeOut);
    m_bAntialias = m_bAntialias || (styleFlags & kAntialias);
    // Centre wins when both alignment flags are given, and left is what remains, so exactly one of
    // the three is set.
    m_bCenter = (styleFlags & kCenter) != 0;
    m_bRight = !m_bCenter && (styleFlags & kRight) != 0;
    m_bLeft = !m_bCenter && !m_bRight;
}

QFont CBitmapPicture::TextFont() const {
    QFont font(m_strFaceName);
    font.setWeight(m_bBold ? QFont::Black : QFont::Normal);
    font.setItalic(m_bItalic);
    font.setUnderline(m_bUnderline);
    font.setStrikeOut(m_bStrikeOut);
    font.setStyleStrategy(m_bAntialias ? QFont::PreferAntialias : QFont::PreferDefault);
    if (m_nFontHeight < 0) {
        // A negative height is the character height without leading.
        font.setPixelSize(-m_nFontHeight);
    } else if (m_nFontHeight > 0) {
        // A positive height is the whole line, ascent plus descent.
        const int cell = m_nFontHeight;
        font.setPixelSize(cell);
        const int natural = QFontMetrics(font).height();
        if (natural > cell) {
            // The first guess scales by the measured height: a cell of 20 whose font measures 25
            // starts at 20 * 20 / 25 = 16 pixels. The loop steps down while the line is still too
            // high, and ends at 1 because a pixel size must be positive.
            int pixelSize = std::max(1, cell * cell / natural);
            font.setPixelSize(pixelSize);
            while (pixelSize > 1 && QFontMetrics(font).height() > cell)
                font.setPixelSize(--pixelSize);
        }
    }
    return font;
}

Qt::Alignment CBitmapPicture::TextAlignment() const {
    const Qt::Alignment horizontal =
        m_bCenter ? Qt::AlignHCenter : (m_bRight ? Qt::AlignRight : Qt::AlignLeft);
    return horizontal | Qt::AlignVCenter;
}

QRect CBitmapPicture::TextArea() const {
    if (m_strText.isEmpty())
        return {};
    const QFontMetrics metrics(TextFont(), this);
    const QRect text = metrics.boundingRect(
        rect(), static_cast<int>(TextAlignment()) | Qt::TextSingleLine, m_strText);
    const int margin = metrics.height() / 2;
    return QRect(text.left() - margin, 0, text.width() + 2 * margin, height()) & rect();
}

void CBitmapPicture::ChangeText(const QString& text) {
    if (text == m_strText)
        return;
    // Measured before the assignment because TextArea reads m_strText. When the text becomes
    // empty, the union is still the old strip, so the old glyphs are wiped.
    const QRect before = TextArea();
    m_strText = text;
    update(before | TextArea());
}

void CBitmapPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    // The widget is marked opaque, so Qt clears nothing beforehand and the whole area has to be
    // covered here.
    if (!m_picture.Paint(painter, area))
        painter.fillRect(area, ColorFromRef(m_crBack));
    if (m_strText.isEmpty())
        return;
    painter.setPen(ColorFromRef(m_crText));
    painter.setFont(TextFont());
    painter.drawText(area, static_cast<int>(TextAlignment()) | Qt::TextSingleLine, m_strText);
}
