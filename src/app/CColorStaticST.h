#pragma once

#include <QLabel>

#include <cstdint>

// A label filled with a background colour of its own: the colour swatches of
// the settings dialog. Its text is drawn in the palette's button-text colour.
class CColorStaticST : public QLabel {
public:
    // Given to SetBackground: the palette's button colour.
    static constexpr std::uint32_t kButtonFace = 0xFFFFFFFF;

    explicit CColorStaticST(QWidget* parent = nullptr);
    ~CColorStaticST() override;

    // A colour as stored in the settings (red in the low byte), or kButtonFace.
    void SetBackground(std::uint32_t color);
    // The colour shown; for kButtonFace the value of that colour.
    std::uint32_t GetBackground() const { return m_clrBackground; }

private:
    std::uint32_t m_clrBackground;
};
