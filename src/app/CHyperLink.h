#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <cstdint>

// A label that looks and behaves like a link in a web page: its own colours
// for a link not yet visited, visited and hovered, underlined while hovered,
// a pointing hand over it and its target as the tooltip. A click opens the
// target with the desktop's default handler.
class CHyperLink : public QLabel {
    Q_OBJECT

public:
    // Colours as stored in the settings, red in the low byte.
    static constexpr std::uint32_t kLinkColor = 0x00EE0000;    // 0, 0, 238
    static constexpr std::uint32_t kVisitedColor = 0x008B1A55; // 85, 26, 139
    static constexpr std::uint32_t kHoverColor = 0x000000FF;   // 255, 0, 0

    // Underline modes.
    static constexpr int kUnderlineAlways = 1;
    static constexpr int kUnderlineNever = 0;
    static constexpr int kUnderlineHover = -1;

    // An empty target opens the text; an empty text shows the target.
    explicit CHyperLink(const QString& text, const QString& target = QString(),
                        QWidget* parent = nullptr);
    ~CHyperLink() override;

    const QString& GetTarget() const { return m_strTarget; }
    void SetColors(std::uint32_t link, std::uint32_t visited, std::uint32_t hover);
    // The colour the text is drawn in now.
    QColor TextColor() const;

    void ApplyUnderlineMode(int mode);
    int GetUnderlineMode() const { return m_nUnderlineMode; }
    void MarkOpened(bool opened);
    bool IsOpened() const { return m_bOpened; }
    bool IsMouseOver() const { return m_bMouseOver; }

    // Sizes the label to its text, keeping the edge its alignment keeps
    // (both edges' centre when centred). Call it once the label is placed.
    void SetFitToText(bool fit) { m_bFitToText = fit; }
    void FitToText();

    // An absolute path is a local file; anything else is read as a URL.
    static QUrl TargetUrl(const QString& target);
    // False when the target cannot be opened: a local file that does not
    // exist, or no handler for it.
    static bool OpenTarget(const QString& target);

signals:
    // After each click: whether the target opened. When it did not, the
    // user heard a warning beep and nothing else.
    void Clicked(bool opened);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void StartHover();
    void EndHover();
    void Click();
    void UpdateColor();

    std::uint32_t m_clrLink = kLinkColor;
    std::uint32_t m_clrVisited = kVisitedColor;
    std::uint32_t m_clrHover = kHoverColor;
    bool m_bMouseOver = false;
    bool m_bOpened = false;
    bool m_bPressed = false;
    int m_nUnderlineMode = kUnderlineHover;
    bool m_bFitToText = true;
    QString m_strTarget;
    QFont m_fontUnderlined;
    QFont m_fontPlain;
};
