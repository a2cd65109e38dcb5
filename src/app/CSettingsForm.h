#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

class CPDProperties;

// The values of the settings dialog as the user sees them. Numbers stay text
// until they are checked, so a typing mistake can be pointed out on OK rather
// than silently turned into a number.
class CSettingsForm {
public:
    // The fields a check can refuse, so the dialog can put the focus there.
    enum class Field {
        FontName,
        Rows,
        Columns,
        WindowX,
        WindowY,
        WindowWidth,
        WindowHeight,
        HidePointerSeconds,
        HeaderFile,
        FooterPath,
        FooterWebPage,
        SaverSeconds,
        SaverFile,
        Port
    };

    struct Problem {
        Field field;
        QString message;
    };

    static constexpr int kMinRows = 1;
    static constexpr int kMaxRows = 10;
    static constexpr int kMinColumns = 1;
    static constexpr int kMaxColumns = 30;
    static constexpr int kMinHidePointerSeconds = 0;
    static constexpr int kMaxHidePointerSeconds = 16959;
    static constexpr int kMinSaverSeconds = 1;
    static constexpr int kMaxSaverSeconds = 9999;

    // Footer modes that have a source of their own.
    static constexpr int kFooterPicture = 2;
    static constexpr int kFooterWebPage = 3;

    // The form for a record: the footer source goes to the edit of its mode.
    static CSettingsForm FromRecord(const CPDProperties& props);

    // Checks every field and, only when all of them are good, writes them into
    // props; on a problem props is left exactly as it was.
    std::optional<Problem> WriteTo(CPDProperties& props) const;

    // A whole decimal int, surrounding blanks allowed.
    static std::optional<int> ParseInteger(const QString& text);
    static QString IntegerMessage();
    static QString RangeMessage(int low, int high);
    static QString LengthMessage(int maxCharacters);

    // What an arrow next to an integer edit makes of its text: one step up or
    // down, kept within the range; a text that is no number starts from low.
    static QString StepValue(const QString& text, int delta, int low, int high);

    int m_nCommandSet = 0;
    QString m_strFontName;
    QString m_strRows;
    QString m_strColumns;
    std::uint32_t m_crFontBack = 0;
    std::uint32_t m_crFont = 0;
    std::uint32_t m_crDisplayBack = 0;
    std::uint32_t m_crClock = 0;
    QString m_strWindowX;
    QString m_strWindowY;
    QString m_strWindowWidth;
    QString m_strWindowHeight;
    bool m_bHidePointer = false;
    QString m_strHidePointerSeconds;
    bool m_bHideHeader = false;
    QString m_strHeaderFile;
    int m_nFooterMode = 0;
    QString m_strFooterPath;
    QString m_strFooterWebPage;
    bool m_bSaverEnabled = false;
    QString m_strSaverSeconds;
    QString m_strSaverFile;
    QString m_strPort;
    // The port is only offered while the server is not listening; otherwise
    // the stored port stays as it is.
    bool m_bPortEditable = false;
    // The monitor the window goes on: X and W take 0 to its width (W also -1,
    // the rest of it), Y and H the same with its height. Unknown, they take any
    // integer; the placement is pulled onto the monitor anyway.
    QSize m_monitorSize;
};
