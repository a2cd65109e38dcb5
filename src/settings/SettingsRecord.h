#pragma once

#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Every user setting in one block. The block is stored whole in the settings
// file, so field order, widths and offsets are a file format: never change them.
// Several 32-bit fields sit at odd offsets; read and write fields by value only.
#pragma pack(push, 1)
struct SettingsRecord {
    static constexpr std::size_t kFontNameUnits = 128;
    static constexpr std::size_t kPathUnits = 130;

    char16_t m_szFontName[kFontNameUnits];
    char16_t m_szHeaderFile[kPathUnits];
    std::uint32_t m_crFontBack;
    std::uint32_t m_crFont;
    std::uint32_t m_crDisplayBack;
    std::int32_t m_nColumns;
    std::int32_t m_nRows;
    std::int32_t m_nPort;
    std::int16_t m_nFooterMode;
    char16_t m_szFooterSource[kPathUnits];
    std::uint8_t m_bSaverEnabled;
    std::int32_t m_nSaverSeconds;
    char16_t m_szSaverFile[kPathUnits];
    std::uint32_t m_crClock;
    std::uint8_t m_bDialogSaved;
    std::uint8_t m_bHidePointer;
    std::int32_t m_nHidePointerSeconds;
    std::int32_t m_nWindowX;
    std::int32_t m_nWindowY;
    std::int32_t m_nWindowWidth;
    std::int32_t m_nWindowHeight;
    std::uint8_t m_bHideHeader;
    std::int32_t m_nCommandSet;

    SettingsRecord() { SetDefaults(); }

    // Zeroes every byte, then writes the default of each field.
    void SetDefaults();

    // A text field is addressed by its byte offset in the record and its size in
    // UTF-16 units: the fields at odd offsets cannot be handed out as pointers.
    // Reading stops at the terminator or at the end of the field.
    QString GetText(std::size_t offset, std::size_t units) const;
    // Copies as much of the text as fits before the terminator (never half of a
    // surrogate pair) and zeroes the rest of the field.
    void SetText(std::size_t offset, std::size_t units, const QString& text);
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little,
              "the record is stored as its in-memory bytes, which are little-endian");
static_assert(std::is_standard_layout_v<SettingsRecord>);
static_assert(std::is_trivially_copyable_v<SettingsRecord>);
static_assert(sizeof(SettingsRecord) == 1098);
static_assert(offsetof(SettingsRecord, m_szFontName) == 0);
static_assert(offsetof(SettingsRecord, m_szHeaderFile) == 256);
static_assert(offsetof(SettingsRecord, m_crFontBack) == 516);
static_assert(offsetof(SettingsRecord, m_crFont) == 520);
static_assert(offsetof(SettingsRecord, m_crDisplayBack) == 524);
static_assert(offsetof(SettingsRecord, m_nColumns) == 528);
static_assert(offsetof(SettingsRecord, m_nRows) == 532);
static_assert(offsetof(SettingsRecord, m_nPort) == 536);
static_assert(offsetof(SettingsRecord, m_nFooterMode) == 540);
static_assert(offsetof(SettingsRecord, m_szFooterSource) == 542);
static_assert(offsetof(SettingsRecord, m_bSaverEnabled) == 802);
static_assert(offsetof(SettingsRecord, m_nSaverSeconds) == 803);
static_assert(offsetof(SettingsRecord, m_szSaverFile) == 807);
static_assert(offsetof(SettingsRecord, m_crClock) == 1067);
static_assert(offsetof(SettingsRecord, m_bDialogSaved) == 1071);
static_assert(offsetof(SettingsRecord, m_bHidePointer) == 1072);
static_assert(offsetof(SettingsRecord, m_nHidePointerSeconds) == 1073);
static_assert(offsetof(SettingsRecord, m_nWindowX) == 1077);
static_assert(offsetof(SettingsRecord, m_nWindowY) == 1081);
static_assert(offsetof(SettingsRecord, m_nWindowWidth) == 1085);
static_assert(offsetof(SettingsRecord, m_nWindowHeight) == 1089);
static_assert(offsetof(SettingsRecord, m_bHideHeader) == 1093);
static_assert(offsetof(SettingsRecord, m_nCommandSet) == 1094);
