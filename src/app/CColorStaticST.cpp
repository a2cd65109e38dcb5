/*
 * Gives a label its own fill by storing the colour in its palette's Window role, which auto-fill
 * paints behind the text.
 */
#include "CColorStaticST.h"

#include "ColorRef.h"

#include <QPalette>

CColorStaticST::CColorStaticST(QWidget* parent)
    : QLabel(parent), m_clrBackground(RefFromColor(palette().color(QPalette::Button))) {
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, colors.color(QPalette::ButtonText));
    colors.setColor(QPalette::Window, ColorFromRef(m_clrBackground));
    setPalette(colors);
}

CColorStaticST::~CColorStaticST() = default;

void CColorStaticST::SetBackground(std::uint32_t color) {
    QPalette colors = palette();
    // The marker is resolved at the time of the call, so a button colour changed later needs
    // another call.
    m_clrBackground = color == kButtonFace ? RefFromColor(colors.color(QPalette::Button)) : color;
    colors.setColor(QPalette::Window, ColorFromRef(m_clrBackground));
    setPalette(colors);
    update();
}
