// The settings dialog's values and checks, without a window.

#include "CDlgSetting.h"
#include "CPDProperties.h"
#include "CSettingsForm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

using Field = CSettingsForm::Field;

// Compares raw bytes, so characters left behind a text's terminator count as a difference even
// when both records show the same values. Tests that expect no write at all depend on this
// strictness.
bool SameRecord(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(&a, &b, sizeof(SettingsRecord)) == 0;
}

} // namespace

// FromRecord has one footer source in the record but two edits on the form, and the mode picks
// between them: mode 2 puts the text in the path edit, mode 3 in the web page edit. The same
// source is used for each mode, so text landing in the wrong edit shows up at once.
TEST(SettingsDialogFormTest, FooterSourceGoesToTheEditOfItsMode) {
    struct Case {
        int mode;
        QString path;
        QString webPage;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "", ""},
        {2, "source", ""},
        {3, "", "source"},
    };
    for (const Case& c : cases) {
        CPDProperties props;
        props.SetFooterMode(c.mode);
        props.SetFooterSource("source");
        const CSettingsForm form = CSettingsForm::FromRecord(props);
        EXPECT_EQ(form.m_nFooterMode, c.mode);
        EXPECT_EQ(form.m_strFooterPath, c.path) << "mode " << c.mode;
        EXPECT_EQ(form.m_strFooterWebPage, c.webPage) << "mode " << c.mode;
    }
}

// Takes a record through FromRecord and WriteTo and compares the bytes. The window's x of -5
// passes because this form is given no monitor size; with one set, a negative position is refused.
TEST(SettingsDialogFormTest, FormOfARecordWritesBackTheSameRecordMarkedSaved) {
    CPDProperties props;
    props.SetCommandSetNumber(3);
    props.SetFontName("Liberation Mono");
    props.SetRows(4);
    props.SetColumns(30);
    props.SetFontBackColor(0x00112233);
    props.SetFontColor(0x00445566);
    props.SetDisplayBackColor(0x00778899);
    props.SetClockColor(0x00AABBCC);
    props.SetPlacement(-5, 7, 800, -1);
    props.SetHidePointer(true);
    props.SetHidePointerSeconds(16959);
    props.SetHideHeader(true);
    props.SetHeaderFile("/srv/pictures/header.jpg");
    props.SetFooterMode(2);
    props.SetFooterSource("/srv/pictures/footer.bmp");
    props.SetSaverEnabled(true);
    props.SetSaverSeconds(9999);
    props.SetSaverFile("http://shop.example/saver.html");
    props.SetPort(7000);

    CSettingsForm form = CSettingsForm::FromRecord(props);
    // WriteTo skips the port unless this flag is set. Without it the target would keep its default
    // port 6688 instead of 7000 and the byte comparison would fail.
    form.m_bPortEditable = true;
    // The target starts with the defaults, so a value the form loses on the way stays visible,
    // such as 2 rows where 4 are expected.
    CPDProperties written;
    ASSERT_FALSE(form.WriteTo(written).has_value());
    // WriteTo marks its target as saved, so the source needs the same mark before the two are
    // compared. Setting it only now, after FromRecord, shows that the mark comes from WriteTo and
    // was not carried over by the form.
    props.SetDialogSaved(true);
    EXPECT_TRUE(SameRecord(written.m_settings, props.m_settings));
}

// Both edits are filled in every case, so the stored text can only depend on the mode: mode 2
// takes the path, mode 3 the web page, and modes 0 and 1 drop the source that was loaded.
TEST(SettingsDialogFormTest, FooterSourceIsStoredFromTheEditOfTheChosenMode) {
    struct Case {
        int mode;
        QString stored;
    };
    // A mode without an item in the list keeps what was loaded.
    const Case cases[] = {{0, ""}, {1, ""}, {2, "picture.jpg"}, {3, "http://x/"}, {7, "loaded"}};
    for (const Case& c : cases) {
        // A form made from the default record holds valid values everywhere, so WriteTo has
        // nothing to refuse and the footer rule is tested alone.
        CSettingsForm form = CSettingsForm::FromRecord(CPDProperties());
        form.m_nFooterMode = c.mode;
        form.m_strFooterPath = "picture.jpg";
        form.m_strFooterWebPage = "http://x/";
        CPDProperties props;
        props.SetFooterSource("loaded");
        ASSERT_FALSE(form.WriteTo(props).has_value());
        EXPECT_EQ(props.GetFooterMode(), c.mode);
        EXPECT_EQ(props.GetFooterSource(), c.stored) << "mode " << c.mode;
    }
}

// The edit always holds 7001 and the record 6000. WriteTo reports no problem either way, so a port
// that can't be edited is passed over silently and the record's 6000 stays.
TEST(SettingsDialogFormTest, PortIsStoredOnlyWhenItCanBeEdited) {
    for (const bool editable : {false, true}) {
        CSettingsForm form = CSettingsForm::FromRecord(CPDProperties());
        form.m_strPort = "7001";
        form.m_bPortEditable = editable;
        CPDProperties props;
        props.SetPort(6000);
        ASSERT_FALSE(form.WriteTo(props).has_value());
        EXPECT_EQ(props.GetPort(), editable ? 7001 : 6000);
    }
}

// Each case spoils one otherwise valid form and names the field and message WriteTo must return.
// Numbers are tested at both sides of their limits, texts at their longest length and one
// character more.
TEST(SettingsDialogFormTest, BadValuesAreRefusedWithTheirMessageAndNothingIsStored) {
    struct Case {
        const char* what;
        std::function<void(CSettingsForm&)> change;
        std::optional<Field> field; // none: accepted
        QString message;
    };
    // Expected for text that is not an int at all; a number outside its range gets a message
    // naming the limits. So 11 rows yields the range message, while 2147483648, one more than an
    // int can hold, yields this one.
    const QString integer = "Enter an integer.";
    // One character more than the 129 that fit in a path field, where the 130th place belongs to
    // the terminator.
    const QString longText(130, u'x');
    const Case cases[] = {
        {"rows 11", [](auto& f) { f.m_strRows = "11"; }, Field::Rows,
         "Enter an integer between 1 and 10."},
        {"rows 0", [](auto& f) { f.m_strRows = "0"; }, Field::Rows,
         "Enter an integer between 1 and 10."},
        {"rows 10", [](auto& f) { f.m_strRows = "10"; }, std::nullopt, ""},
        {"rows with blanks", [](auto& f) { f.m_strRows = " 7 "; }, std::nullopt, ""},
        {"rows with a sign", [](auto& f) { f.m_strRows = "+3"; }, std::nullopt, ""},
        {"rows empty", [](auto& f) { f.m_strRows = ""; }, Field::Rows, integer},
        {"rows beyond int", [](auto& f) { f.m_strRows = "2147483648"; }, Field::Rows, integer},
        {"columns 31", [](auto& f) { f.m_strColumns = "31"; }, Field::Columns,
         "Enter an integer between 1 and 30."},
        {"columns 30", [](auto& f) { f.m_strColumns = "30"; }, std::nullopt, ""},
        {"x a fraction", [](auto& f) { f.m_strWindowX = "1.5"; }, Field::WindowX, integer},
        {"y hexadecimal", [](auto& f) { f.m_strWindowY = "0x10"; }, Field::WindowY, integer},
        {"width -1", [](auto& f) { f.m_strWindowWidth = "-1"; }, std::nullopt, ""},
        {"height a word", [](auto& f) { f.m_strWindowHeight = "full"; }, Field::WindowHeight,
         integer},
        {"pointer seconds", [](auto& f) { f.m_strHidePointerSeconds = "-"; },
         Field::HidePointerSeconds, integer},
        {"saver seconds", [](auto& f) { f.m_strSaverSeconds = "1e3"; }, Field::SaverSeconds,
         integer},
        {"port editable",
         [](auto& f) {
             // The flag makes the text count. The next case has the same bad text without the flag
             // and is accepted.
             f.m_bPortEditable = true;
             f.m_strPort = "66 88";
         },
         Field::Port, integer},
        {"port not editable", [](auto& f) { f.m_strPort = "66 88"; }, std::nullopt, ""},
        {"font name too long", [](auto& f) { f.m_strFontName = QString(128, u'f'); },
         Field::FontName, "Enter no more than 127 characters."},
        {"header path too long", [&](auto& f) { f.m_strHeaderFile = longText; }, Field::HeaderFile,
         "Enter no more than 129 characters."},
        {"longest header path", [&](auto& f) { f.m_strHeaderFile = longText.left(129); },
         std::nullopt, ""},
        {"footer picture too long",
         [&](auto& f) {
             // Mode 2 stores the path edit, so its length is checked.
             f.m_nFooterMode = 2;
             f.m_strFooterPath = longText;
         },
         Field::FooterPath, "Enter no more than 129 characters."},
        {"unused footer edit too long",
         [&](auto& f) {
             // Mode 3 stores the other edit, so the same overlong path is never looked at and the
             // form is accepted.
             f.m_nFooterMode = 3;
             f.m_strFooterPath = longText;
         },
         std::nullopt, ""},
        {"saver file too long", [&](auto& f) { f.m_strSaverFile = longText; }, Field::SaverFile,
         "Enter no more than 129 characters."},
        {"first bad field wins",
         [](auto& f) {
             // The saver seconds are spoiled first, yet the columns are reported: the order of
             // WriteTo's own checks decides, not the order of the changes.
             f.m_strSaverSeconds = "x";
             f.m_strColumns = "99";
         },
         Field::Columns, "Enter an integer between 1 and 30."},
    };
    for (const Case& c : cases) {
        CSettingsForm form = CSettingsForm::FromRecord(CPDProperties());
        c.change(form);
        CPDProperties props;
        // Differs from the form's font name, which is the default. If WriteTo stored fields while
        // still checking, a problem in a late field such as the saver seconds would leave this
        // name overwritten.
        props.SetFontName("untouched");
        SettingsRecord before = props.m_settings;
        const std::optional<CSettingsForm::Problem> problem = form.WriteTo(props);
        // Fatal on purpose: once both sides agree, a problem that exists guarantees a field to
        // compare with, so the dereferences below are valid.
        ASSERT_EQ(problem.has_value(), c.field.has_value()) << c.what;
        if (!problem)
            continue;
        EXPECT_EQ(problem->field, *c.field) << c.what;
        EXPECT_EQ(problem->message, c.message) << c.what;
        EXPECT_TRUE(SameRecord(props.m_settings, before)) << c.what;
    }
}

// With a monitor size on the form, positions run from 0 to the monitor's extent and sizes from -1,
// both ends included. So -1 is refused for x but accepted for the width, whose default it is.
TEST(SettingsDialogFormTest, PlacementFieldsTakeOnlyWhatLiesOnTheMonitor) {
    struct Case {
        // A member pointer lets one loop fill whichever edit the case names, while field says
        // where the problem must be reported.
        QString CSettingsForm::*edit;
        Field field;
        QString text;
        QString message; // empty: accepted
    };
    const QString across = "Enter an integer between 0 and 800.";
    const QString down = "Enter an integer between 0 and 600.";
    const Case cases[] = {
        {&CSettingsForm::m_strWindowX, Field::WindowX, "0", ""},
        {&CSettingsForm::m_strWindowX, Field::WindowX, "800", ""},
        {&CSettingsForm::m_strWindowX, Field::WindowX, "801", across},
        {&CSettingsForm::m_strWindowX, Field::WindowX, "-1", across},
        {&CSettingsForm::m_strWindowY, Field::WindowY, "600", ""},
        {&CSettingsForm::m_strWindowY, Field::WindowY, "601", down},
        {&CSettingsForm::m_strWindowY, Field::WindowY, "-5", down},
        {&CSettingsForm::m_strWindowWidth, Field::WindowWidth, "-1", ""},
        {&CSettingsForm::m_strWindowWidth, Field::WindowWidth, "0", ""},
        {&CSettingsForm::m_strWindowWidth, Field::WindowWidth, "800", ""},
        {&CSettingsForm::m_strWindowWidth, Field::WindowWidth, "-2",
         "Enter an integer between -1 and 800."},
        {&CSettingsForm::m_strWindowWidth, Field::WindowWidth, "100000",
         "Enter an integer between -1 and 800."},
        {&CSettingsForm::m_strWindowHeight, Field::WindowHeight, "600", ""},
        {&CSettingsForm::m_strWindowHeight, Field::WindowHeight, "2147483647",
         "Enter an integer between -1 and 600."},
    };
    for (const Case& c : cases) {
        CSettingsForm form = CSettingsForm::FromRecord(CPDProperties());
        // Gives the upper limits: 800 for x and width, 600 for y and height. The edits a case
        // doesn't touch keep their defaults 0, 0, -1 and -1, which fit, so a reported problem can
        // only come from the edit under test.
        form.m_monitorSize = QSize(800, 600);
        form.*c.edit = c.text;
        CPDProperties props;
        const SettingsRecord before = props.m_settings;
        const std::optional<CSettingsForm::Problem> problem = form.WriteTo(props);
        const std::string what = c.text.toStdString();
        if (c.message.isEmpty()) {
            EXPECT_FALSE(problem.has_value()) << what;
            continue;
        }
        ASSERT_TRUE(problem.has_value()) << what;
        EXPECT_EQ(problem->field, c.field) << what;
        EXPECT_EQ(problem->message, c.message) << what;
        EXPECT_TRUE(SameRecord(props.m_settings, before)) << what;
    }
}

// The result is held within the range even if the text starts outside it: 25 plus 1 gives 10, not
// 26. Text that is no number gives 1.
TEST(SettingsDialogFormTest, ArrowsStepWithinTheRange) {
    struct Case {
        QString text;
        int delta;
        QString result;
    };
    const Case cases[] = {
        {"2", 1, "3"}, {"10", 1, "10"}, {"1", -1, "1"}, {"25", 1, "10"}, {"abc", 1, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSettingsForm::StepValue(c.text, c.delta, 1, 10), c.result)
            << c.text.toStdString() << " " << c.delta;
}

// The dialog keeps 10 pixels from the right and bottom edges. For the first area that is x = 1280
// - 330 - 10 = 940 and y = 984 - 400 - 10 = 574.
TEST(SettingsDialogPlacementTest, LowerRightOfTheWorkAreaWhereverItStarts) {
    // A panel on the left or top moves the work area's origin away from zero.
    EXPECT_EQ(CDlgSetting::PlacementFor(QRect(0, 0, 1280, 984), QSize(330, 400)),
              QPoint(1280 - 330 - 10, 984 - 400 - 10));
    // This area also ends at x = 1280, so x stays 940, while y becomes 614. The edges are origin
    // plus size; QRect::right() and bottom() lie one pixel before them and would shift the result.
    EXPECT_EQ(CDlgSetting::PlacementFor(QRect(48, 30, 1232, 994), QSize(330, 400)),
              QPoint(48 + 1232 - 330 - 10, 30 + 994 - 400 - 10));
}
