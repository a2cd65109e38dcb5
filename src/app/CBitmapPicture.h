#pragma once

#include "CPicture.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>

// Shows a picture stretched over the whole control, or its background colour
// when it has none, with a line of text on top (the footer clock). None of the
// setters repaints: the caller updates the control when it is done.
class CBitmapPicture : public QWidget {
    Q_OBJECT

public:
    // Style flags of SetFont. The first five only ever switch their attribute
    // on; the alignment is set afresh by every call.
    enum StyleFlag : std::uint8_t {
        kBold = 0x01,
        kItalic = 0x02,
        kUnderline = 0x04,
        kStrikeOut = 0x08,
        kAntialias = 0x10,
        kCenter = 0x20,
        kRight = 0x80,
    };

    explicit CBitmapPicture(QWidget* parent = nullptr);
    ~CBitmapPicture() override;

    // Loads the picture file unless it is the one loaded last (then false,
    // without reading it again). An empty or unreadable path leaves the
    // control without a picture and returns false.
    bool SetBitmap(const QString& path);
    // A picture built into the program (":/header.jpg").
    bool LoadFromResource(const QString& resourcePath);

    void SetBkColor(std::uint32_t color) { m_crBack = color; }
    void SetTextColor(std::uint32_t color) { m_crText = color; }
    void SetFont(const QString& faceName, int height, std::uint32_t color, std::uint8_t styleFlags);
    void SetText(const QString& text) { m_strText = text; }
    // Sets the text and repaints only where the old and the new text are
    // drawn, so that a clock's tick does not repaint the whole picture.
    void ChangeText(const QString& text);
    const QString& GetText() const { return m_strText; }

    const QString& GetPath() const { return m_strPath; }
    const CPicture& GetPicture() const { return m_picture; }
    // What the next paint draws the text with.
    QFont TextFont() const;
    Qt::Alignment TextAlignment() const;
    // The columns the text is drawn in, over the control's height, with room
    // for glyphs that reach past their advance; empty without text.
    QRect TextArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strPath;
    CPicture m_picture;
    std::uint32_t m_crBack = 0;
    bool m_bBold = false;
    bool m_bItalic = false;
    bool m_bUnderline = false;
    bool m_bStrikeOut = false;
    bool m_bAntialias = false;
    bool m_bCenter = false;
    bool m_bLeft = true;
    bool m_bRight = false;
    QString m_strFaceName = QStringLiteral("MS Sans Serif");
    std::uint32_t m_crText = 0;
    int m_nFontHeight = 8;
    QString m_strText;
};
