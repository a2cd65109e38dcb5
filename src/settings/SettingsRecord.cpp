/*
 * Fills the settings record with its defaults and moves text in and out of its fixed arrays of
 * UTF-16 units, which are addressed by byte offset.
 */
#include "SettingsRecord.h"

#include <algorithm>
#include <cstring>

void SettingsRecord::SetDefaults() {
    // Clears the unused tails of the texts and any padding too, so equal settings give equal
    // bytes. It must come before the fields are set.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    SetText(offsetof(SettingsRecord, m_szFontName), kFontNameUnits, QStringLiteral("Arial"));
    m_crFontBack = 0x00FF8000;
    m_crFont = 0x00FFFFFF;
    m_crDisplayBack = 0x00FF8000;
    m_nColumns = 20;
    m_nRows = 2;
    m_nPort = 6688;
    m_nFooterMode = 1;
    m_bSaverEnabled = 0;
    m_nSaverSeconds = 100;
    m_crClock = 0x0000FFFF;
    m_bDialogSaved = 0;
    m_bHidePointer = 0;
    m_nHidePointerSeconds = 0;
    m_nWindowX = 0;
    m_nWindowY = 0;
    m_nWindowWidth = -1;
    m_nWindowHeight = -1;
    m_bHideHeader = 0;
    m_nCommandSet = 0;
}

// Stops at the first zero unit or after units, so an array filled to its end without a terminator
// is not overrun.
QString SettingsRecord::GetText(std::size_t offset, std::size_t units) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(this) + offset;
    QString text;
    text.reserve(static_cast<qsizetype>(units));
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + i * sizeof(unit), sizeof(unit));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

void SettingsRecord::SetText(std::size_t offset, std::size_t units, const QString& text) {
    auto* bytes = reinterpret_cast<unsigned char*>(this) + offset;
    // Clearing the whole array first removes the rest of a longer old text and supplies the
    // terminator.
    std::memset(bytes, 0, units * sizeof(char16_t));
    // Without this return, units - 1 would wrap round to a huge count.
    if (units == 0)
        return;
    // One unit is kept for the terminator: with 4 units "ABCDEF" is stored as "ABC".
    auto count = std::min(static_cast<std::size_t>(text.size()), units - 1);
    // A cut between the two halves of a surrogate pair would leave a lone half.
    if (count < static_cast<std::size_t>(text.size()) && count > 0 &&
        text.at(static_cast<qsizetype>(count - 1)).isHighSurrogate())
        --count;
    std::memcpy(bytes, text.utf16(), count * sizeof(char16_t));
}
