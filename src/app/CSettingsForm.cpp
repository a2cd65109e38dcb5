/*
 * Carries the settings between the stored record and the plain texts, switches and colours that a
 * person edits, and judges those texts on the way back. FromRecord fills a form and WriteTo checks
 * it and stores it; numbers stay text in between, so that a mistyped one can be reported instead
 * of lost. WriteTo changes the record only after every check has passed. Both the dialog and the
 * settings given by name depend on these checks and messages, so a change here reaches both.
 */
#include "CSettingsForm.h"

#include "CPDProperties.h"
#include "SettingsRecord.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Characters a text field holds before its terminator.
constexpr int kMaxFontNameLength = static_cast<int>(SettingsRecord::kFontNameUnits) - 1;
constexpr int kMaxPathLength = static_cast<int>(SettingsRecord::kPathUnits) - 1;

// Ties a field's text to the local variable that receives its number. It holds a reference and a
// pointer, so it must not outlive the WriteTo call that builds it. Without a range, whatever
// integer fits an int is accepted.
struct IntegerRule {
    CSettingsForm::Field field;
    const QString& text;
    int* value;
    std::optional<std::pair<int, int>> range;
};

// The limit is compared with QString::size, which counts UTF-16 units, so a character outside the
// basic plane, such as an emoji, uses two.
struct TextRule {
    CSettingsForm::Field field;
    const QString& text;
    int maxLength;
};

} // namespace

// Leaves the monitor's size and the port flag at the form's defaults; the caller sets them when
// they are known, as CSettingsByName::Load does with the flag.
CSettingsForm CSettingsForm::FromRecord(const CPDProperties& props) {
    CSettingsForm form;
    form.m_nCommandSet = props.GetCommandSetNumber();
    form.m_strFontName = props.GetFontName();
    form.m_strRows = QString::number(props.GetRows());
    form.m_strColumns = QString::number(props.GetColumns());
    form.m_crFontBack = props.GetFontBackColor();
    // Reads the colour as shown, while WriteTo stores through SetFontColor, so saving an untouched
    // form stores the shown colour.
    form.m_crFont = props.GetShownFontColor();
    form.m_crDisplayBack = props.GetDisplayBackColor();
    form.m_crClock = props.GetClockColor();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    props.GetPlacement(x, y, width, height);
    form.m_strWindowX = QString::number(x);
    form.m_strWindowY = QString::number(y);
    form.m_strWindowWidth = QString::number(width);
    form.m_strWindowHeight = QString::number(height);
    form.m_bHidePointer = props.IsHidePointer();
    form.m_strHidePointerSeconds = QString::number(props.GetHidePointerSeconds());
    form.m_bHideHeader = props.IsHideHeader();
    form.m_strHeaderFile = props.GetHeaderFile();
    form.m_nFooterMode = props.GetFooterMode();
    // Only the edit of the stored mode is filled. In the other modes both stay as the form starts
    // them.
    if (form.m_nFooterMode == kFooterPicture)
        form.m_strFooterPath = props.GetFooterSource();
    else if (form.m_nFooterMode == kFooterWebPage)
        form.m_strFooterWebPage = props.GetFooterSource();
    form.m_bSaverEnabled = props.IsSaverEnabled();
    form.m_strSaverSeconds = QString::number(props.GetSaverSeconds());
    form.m_strSaverFile = props.GetSaverFile();
    form.m_strPort = QString::number(props.GetPort());
    return form;
}

// Works in two halves: everything is parsed into locals and checked first, then everything is
// stored, so a refused form leaves props untouched. It returns the first problem only. All numbers
// are checked before the texts, so a bad Port is reported ahead of a font name that is too long.
std::optional<CSettingsForm::Problem> CSettingsForm::WriteTo(CPDProperties& props) const {
    int rows = 0;
    int columns = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int hideSeconds = 0;
    int saverSeconds = 0;
    int port = 0;

    // What lies on the monitor, and -1 for a size: the rest of it.
    using Range = std::optional<std::pair<int, int>>;
    // With no valid monitor size the placement fields need only be integers. On a 1920 wide
    // monitor, X may be 0 to 1920 and the width -1 to 1920, both ends included.
    const bool monitorKnown = m_monitorSize.isValid();
    const Range across = monitorKnown ? Range{{0, m_monitorSize.width()}} : std::nullopt;
    const Range down = monitorKnown ? Range{{0, m_monitorSize.height()}} : std::nullopt;
    const Range wide = monitorKnown ? Range{{-1, m_monitorSize.width()}} : std::nullopt;
    const Range high = monitorKnown ? Range{{-1, m_monitorSize.height()}} : std::nullopt;

    // In the order the dialog shows them, so the first bad field is the one
    // nearest the top.
    std::vector<IntegerRule> integers = {
        {Field::Rows, m_strRows, &rows, std::pair{kMinRows, kMaxRows}},
        {Field::Columns, m_strColumns, &columns, std::pair{kMinColumns, kMaxColumns}},
        {Field::WindowX, m_strWindowX, &x, across},
        {Field::WindowY, m_strWindowY, &y, down},
        {Field::WindowWidth, m_strWindowWidth, &width, wide},
        {Field::WindowHeight, m_strWindowHeight, &height, high},
        {Field::HidePointerSeconds, m_strHidePointerSeconds, &hideSeconds, std::nullopt},
        {Field::SaverSeconds, m_strSaverSeconds, &saverSeconds, std::nullopt},
    };
    // A port that cannot be edited is not parsed, so its text cannot block saving the rest. The
    // local then stays 0, which is why the same flag guards SetPort below.
    if (m_bPortEditable)
        integers.push_back({Field::Port, m_strPort, &port, std::nullopt});

    std::vector<TextRule> texts = {
        {Field::FontName, m_strFontName, kMaxFontNameLength},
        {Field::HeaderFile, m_strHeaderFile, kMaxPathLength},
        {Field::SaverFile, m_strSaverFile, kMaxPathLength},
    };
    // Only the edit the mode uses is measured; an overlong text left in the other one is not
    // stored, so it is not refused.
    if (m_nFooterMode == kFooterPicture)
        texts.push_back({Field::FooterPath, m_strFooterPath, kMaxPathLength});
    else if (m_nFooterMode == kFooterWebPage)
        texts.push_back({Field::FooterWebPage, m_strFooterWebPage, kMaxPathLength});

    for (const IntegerRule& rule : integers) {
        const std::optional<int> value = ParseInteger(rule.text);
        if (!value)
            return Problem{rule.field, IntegerMessage()};
        if (rule.range && (*value < rule.range->first || *value > rule.range->second))
            return Problem{rule.field, RangeMessage(rule.range->first, rule.range->second)};
        *rule.value = *value;
    }
    // A path cut to fit would name another file, so a text that does not fit
    // is refused rather than shortened.
    for (const TextRule& rule : texts)
        if (rule.text.size() > rule.maxLength)
            return Problem{rule.field, LengthMessage(rule.maxLength)};

    // Nothing returns early from here on, which keeps a half-written record from arising. A new
    // check belongs above this line.
    props.SetRows(rows);
    props.SetColumns(columns);
    props.SetDisplayBackColor(m_crDisplayBack);
    props.SetFontBackColor(m_crFontBack);
    props.SetFontColor(m_crFont);
    props.SetClockColor(m_crClock);
    props.SetFontName(m_strFontName);
    if (m_bPortEditable)
        props.SetPort(port);
    props.SetHeaderFile(m_strHeaderFile);
    props.SetFooterMode(m_nFooterMode);
    props.SetDialogSaved(true);
    props.SetHidePointer(m_bHidePointer);
    props.SetHidePointerSeconds(hideSeconds);
    props.SetCommandSetNumber(m_nCommandSet);
    // Choosing a mode without a source clears the stored one, so a picture's path does not survive
    // a switch to the clock and back. A mode that matches none of the branches leaves the source
    // alone.
    if (m_nFooterMode == 0 || m_nFooterMode == 1)
        props.SetFooterSource(QString());
    else if (m_nFooterMode == kFooterPicture)
        props.SetFooterSource(m_strFooterPath);
    else if (m_nFooterMode == kFooterWebPage)
        props.SetFooterSource(m_strFooterWebPage);
    props.SetSaverEnabled(m_bSaverEnabled);
    props.SetSaverSeconds(saverSeconds);
    props.SetSaverFile(m_strSaverFile);
    props.SetPlacement(x, y, width, height);
    props.SetHideHeader(m_bHideHeader);
    return std::nullopt;
}

// Accepts " +07 " as 7 and refuses "-", "1e3", "0x10" and "3 000". Callers get nothing instead of
// 0 for bad text, so a typed 0 stays distinct from a mistake.
std::optional<int> CSettingsForm::ParseInteger(const QString& text) {
    const QString trimmed = text.trimmed();
    // Only an optional sign and decimal digits make an integer.
    if (trimmed.isEmpty())
        return std::nullopt;
    // Skips one sign at most: in "+-5" the minus is then tested as a digit and refused. A sign
    // alone ends at the next test.
    const qsizetype start = (trimmed.front() == u'+' || trimmed.front() == u'-') ? 1 : 0;
    if (start == trimmed.size())
        return std::nullopt;
    for (qsizetype i = start; i < trimmed.size(); ++i)
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    // Digits alone do not make it fit: 2147483648 is beyond an int, so toInt reports failure and
    // the text is treated like any other that is no integer.
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString CSettingsForm::IntegerMessage() {
    return QStringLiteral("Enter an integer.");
}

QString CSettingsForm::RangeMessage(int low, int high) {
    return QStringLiteral("Enter an integer between %1 and %2.").arg(low).arg(high);
}

QString CSettingsForm::LengthMessage(int maxCharacters) {
    return QStringLiteral("Enter no more than %1 characters.").arg(maxCharacters);
}

// Text that is no integer starts over at low, without adding delta. A number outside the limits is
// pulled to the nearer one: with 1 to 99, "500" stepped by -1 gives 99. low must not be above
// high, as std::clamp requires.
QString CSettingsForm::StepValue(const QString& text, int delta, int low, int high) {
    const std::optional<int> value = ParseInteger(text);
    if (!value)
        return QString::number(low);
    // Added in long long, because the largest int plus 1 would overflow before the clamp could
    // act.
    const long long stepped = static_cast<long long>(*value) + delta;
    return QString::number(std::clamp<long long>(stepped, low, high));
}
