#pragma once

#include "CRecursiveMutex.h"
#include "Rect.h"
#include "SettingsRecord.h"

#include <QString>

#include <cstdint>
#include <mutex>

// The settings record of one display plus the run-time state the display model
// keeps beside it. The accessors take no lock: the display model holds m_lock
// while it changes cells or the run-time members that painting reads.
class CPDProperties {
public:
    CPDProperties() = default;
    ~CPDProperties() = default;
    CPDProperties(const CPDProperties&) = delete;
    CPDProperties& operator=(const CPDProperties&) = delete;

    QString GetFontName() const;
    void SetFontName(const QString& name);
    QString GetHeaderFile() const;
    void SetHeaderFile(const QString& path);
    std::uint32_t GetFontBackColor() const { return m_settings.m_crFontBack; }
    void SetFontBackColor(std::uint32_t color) { m_settings.m_crFontBack = color; }
    std::uint32_t GetFontColor() const { return m_settings.m_crFont; }
    void SetFontColor(std::uint32_t color) { m_settings.m_crFont = color; }
    std::uint32_t GetDisplayBackColor() const { return m_settings.m_crDisplayBack; }
    void SetDisplayBackColor(std::uint32_t color) { m_settings.m_crDisplayBack = color; }
    int GetColumns() const { return m_settings.m_nColumns; }
    void SetColumns(int columns) { m_settings.m_nColumns = columns; }
    int GetRows() const { return m_settings.m_nRows; }
    void SetRows(int rows) { m_settings.m_nRows = rows; }
    int GetPort() const { return m_settings.m_nPort; }
    void SetPort(int port) { m_settings.m_nPort = port; }
    int GetFooterMode() const { return m_settings.m_nFooterMode; }
    void SetFooterMode(int mode) { m_settings.m_nFooterMode = static_cast<std::int16_t>(mode); }
    QString GetFooterSource() const;
    void SetFooterSource(const QString& source);
    bool IsSaverEnabled() const { return m_settings.m_bSaverEnabled != 0; }
    void SetSaverEnabled(bool enabled) { m_settings.m_bSaverEnabled = enabled ? 1 : 0; }
    int GetSaverSeconds() const { return m_settings.m_nSaverSeconds; }
    void SetSaverSeconds(int seconds) { m_settings.m_nSaverSeconds = seconds; }
    QString GetSaverFile() const;
    void SetSaverFile(const QString& path);
    std::uint32_t GetClockColor() const { return m_settings.m_crClock; }
    void SetClockColor(std::uint32_t color) { m_settings.m_crClock = color; }
    bool GetDialogSaved() const { return m_settings.m_bDialogSaved != 0; }
    void SetDialogSaved(bool saved) { m_settings.m_bDialogSaved = saved ? 1 : 0; }
    bool IsHidePointer() const { return m_settings.m_bHidePointer != 0; }
    void SetHidePointer(bool hide) { m_settings.m_bHidePointer = hide ? 1 : 0; }
    int GetHidePointerSeconds() const { return m_settings.m_nHidePointerSeconds; }
    void SetHidePointerSeconds(int seconds) { m_settings.m_nHidePointerSeconds = seconds; }
    bool IsHideHeader() const { return m_settings.m_bHideHeader != 0; }
    void SetHideHeader(bool hide) { m_settings.m_bHideHeader = hide ? 1 : 0; }
    int GetCommandSetNumber() const { return m_settings.m_nCommandSet; }
    void SetCommandSetNumber(int number) { m_settings.m_nCommandSet = number; }
    void GetPlacement(int& x, int& y, int& width, int& height) const;
    void SetPlacement(int x, int y, int width, int height);

    int GetWriteMode() const { return m_nWriteMode; }
    int GetCursorIndex() const { return m_nCursorIndex; }
    void SetCursorIndex(int index) { m_nCursorIndex = index; }
    int GetBrightnessPercent() const;
    std::uint32_t GetShownFontColor() const;
    void SetWidthRatio(float ratio) { m_fWidthRatio = ratio; }
    void SetHeightRatio(float ratio) { m_fHeightRatio = ratio; }
    int HeightForWidth(int width) const;
    int WidthForHeight(int height) const;

    // Largest cell of the aspect ratio that fits rows x columns into rect with at
    // least a small gap; returns 1 with all four outputs, or -1 leaving them alone.
    int FitCells(const Rect& rect, int rows, int columns, int& cellWidth, int& cellHeight,
                 int& horzGap, int& vertGap) const;
    // The same search with one pixel less margin and no gaps.
    int FitCellsNoGaps(const Rect& rect, int rows, int columns, int& cellWidth,
                       int& cellHeight) const;

    // Reads the settings file; anything unreadable leaves the defaults. Always true.
    bool Load();
    // Writes the settings file; false when it could not be written (the old file stays).
    bool Save();

    SettingsRecord m_settings;
    std::int32_t m_nHorzGap = 1;
    std::int32_t m_nVertGap = 1;
    std::int32_t m_nWriteMode = 0;
    std::int32_t m_nBrightness = 255;
    std::int32_t m_nCursorIndex = 0;
    CRecursiveMutex m_lock;
    float m_fWidthRatio = 0.71428573f;
    float m_fHeightRatio = 2.0f;

private:
    // Searches the cell size; margin is how far below a column's width the
    // search for a width starts.
    bool FindCell(const Rect& rect, int rows, int columns, int margin, int& cellWidth,
                  int& cellHeight) const;
};
