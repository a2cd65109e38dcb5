// The settings dialog on a real X server: what the operator sees and what
// reaches the settings file.

#include "CAutostart.h"
#include "CConfiguration.h"
#include "CDlgConnections.h"
#include "CDlgSetting.h"
#include "CPDProperties.h"
#include "CRuntimeFolder.h"
#include "ColorRef.h"
#include "GuiWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Answers every message box that comes up, as a person would with OK, and
// remembers what it said.
class MessageBoxAnswerer {
public:
    // Copied out of the box while it is still open, so a test can check a message long after the
    // box itself has closed.
    struct Message {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    // Polls instead of waiting for a signal. A modal box runs its own event loop inside the click
    // that opened it, and this timer keeps firing in that loop. Construct the answerer before the
    // click that may raise a box, or that click never returns.
    MessageBoxAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // No modal widget gives null, and a modal window of another kind fails the cast. Both
            // are left alone until the next tick.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Recorded before the click, since the click closes the box.
            m_messages.push_back({box->windowTitle(), box->text(), box->icon()});
            // Needs a box that carries an OK button; button() returns null for one that has none.
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(20);
    }

    // The reference is good only while the answerer lives, so tests read it inside the same scope.
    const std::vector<Message>& Messages() const { return m_messages; }

private:
    // The lambda captures this and the connection belongs to the timer, so both end with the
    // answerer and nothing is answered after its scope.
    QTimer m_timer;
    std::vector<Message> m_messages;
};

// The pickers answer from the test instead of waiting for a person.
class TestDialog : public CDlgSetting {
public:
    // Left at its default it is an invalid colour, which the dialog takes as a cancelled picker.
    QColor m_pickedColor;
    QString m_pickedFile;
    QString m_askedFilter;
    // What the connections dialog is answered with; nothing cancels it.
    std::optional<CDlgConnections::Values> m_connections;
    // What the dialog handed over on the latest click, taken before any answer replaces it. It
    // shows what the real connections dialog would have opened with.
    CDlgConnections::Values m_shownConnections;

protected:
    // Stands in for the modal connections dialog. With m_connections empty it returns false and
    // leaves values untouched, as Cancel would; otherwise it fills in the prepared answer and
    // returns true.
    bool AskConnections(CDlgConnections::Values& values) override {
        m_shownConnections = values;
        if (m_connections)
            values = *m_connections;
        return m_connections.has_value();
    }
    QColor AskColor() override { return m_pickedColor; }
    // Keeps the filter for the test to check and ignores the second argument.
    QString AskFile(const QString& nameFilter, const QString&) override {
        m_askedFilter = nameFilter;
        return m_pickedFile;
    }
};

// Looks the control up by object name at any depth below the parent. A wrong name and a wrong type
// both give null, and the exception then fails the test with the name in it instead of crashing on
// a null pointer.
template <class T> T* Find(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        throw std::runtime_error(std::string("no control named ") + name);
    return child;
}

QString Text(QWidget& dialog, const char* name) {
    return Find<QLineEdit>(dialog, name)->text();
}

// A swatch shows its colour as the label's background, so it is read from the Window role of the
// palette.
QColor Swatch(QWidget& dialog, const char* name) {
    return Find<QLabel>(dialog, name)->palette().color(QPalette::Window);
}

// isVisible() is also false while a parent is hidden, so this means something only after Show().
bool Visible(QWidget& dialog, const char* name) {
    return Find<QWidget>(dialog, name)->isVisible();
}

// Gives each test a settings file and a config folder in a fresh temporary directory and puts the
// process-wide path override and environment variable back afterwards. Without that, one test
// would see what another stored, or the operator's own settings would be overwritten.
class SettingsDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        // Only the name is made, not the file, so a test starts with no settings and the dialog
        // shows its defaults.
        m_path = m_dir.filePath("Setting.ini");
        // Read before the override is replaced, because TearDown restores this value.
        m_previousOverride = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_path);
        // The autostart entry goes to a folder of the test's own.
        m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
        // Set in the environment of the whole process, so child processes started with that
        // environment inherit it too.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    }
    // A variable that was not set was read as empty and is put back as empty, which the XDG base
    // directory rules treat like unset.
    void TearDown() override {
        CConfiguration::SetPathOverride(m_previousOverride);
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    }

    // Uses show() rather than exec(), so the call returns and the test can drive the dialog and
    // read result() later. The assertion ends only this helper: after a failure the calling test
    // still goes on.
    static void Show(QDialog& dialog) {
        dialog.show();
        ASSERT_TRUE(WaitFor([&] {
            // The native window may not exist yet, so the handle is checked before it is asked
            // about exposure.
            return dialog.isVisible() && dialog.windowHandle() &&
                   dialog.windowHandle()->isExposed();
        }));
    }

    // click() runs the connected slots before it returns. A click on "ok" that raises a message
    // box therefore comes back only when the box has been answered, and result() can be read right
    // after. The events processed next let layout and visibility changes settle.
    static void Click(QWidget& dialog, const char* name) {
        Find<QAbstractButton>(dialog, name)->click();
        QApplication::processEvents();
    }

    // Deletes the directory with everything in it when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_previousOverride;
    QByteArray m_previousConfigHome;
};

TEST_F(SettingsDialogWindow, ShowsTheDefaultsWhenThereIsNoFile) {
    TestDialog dialog;
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "TVR Setting");
    EXPECT_EQ(Find<QComboBox>(dialog, "commandSet")->currentText(), "Vantrel");
    EXPECT_EQ(Text(dialog, "fontName"), "Arial");
    EXPECT_EQ(Text(dialog, "rows"), "2");
    EXPECT_EQ(Text(dialog, "columns"), "20");
    EXPECT_EQ(Swatch(dialog, "fontBackColor"), QColor(0, 128, 255));
    EXPECT_EQ(Swatch(dialog, "fontColor"), QColor(255, 255, 255));
    EXPECT_EQ(Swatch(dialog, "displayBackColor"), QColor(0, 128, 255));
    EXPECT_EQ(Swatch(dialog, "clockColor"), QColor(255, 255, 0));
    EXPECT_EQ(Text(dialog, "windowX"), "0");
    EXPECT_EQ(Text(dialog, "windowY"), "0");
    // -1 is a legal size here: it is the lower end of the range the width field names when it
    // refuses a number.
    EXPECT_EQ(Text(dialog, "windowWidth"), "-1");
    EXPECT_EQ(Text(dialog, "windowHeight"), "-1");
    EXPECT_FALSE(Find<QCheckBox>(dialog, "hidePointer")->isChecked());
    EXPECT_EQ(Text(dialog, "hidePointerSeconds"), "0");
    EXPECT_FALSE(Find<QCheckBox>(dialog, "hideHeader")->isChecked());
    EXPECT_EQ(Text(dialog, "headerFile"), "");
    EXPECT_EQ(Find<QComboBox>(dialog, "footerMode")->currentText(), "System Clock");
    // The clock footer needs no source, so neither the file row nor the web page row shows.
    EXPECT_FALSE(Visible(dialog, "footerPath"));
    EXPECT_FALSE(Visible(dialog, "footerWebPage"));
    EXPECT_FALSE(Find<QCheckBox>(dialog, "saverEnabled")->isChecked());
    EXPECT_EQ(Text(dialog, "saverSeconds"), "100");
    EXPECT_EQ(Text(dialog, "saverFile"), "");
    // Nobody called SetShowPort, so the row is hidden, yet its field still holds the default port.
    EXPECT_FALSE(Visible(dialog, "port"));
    EXPECT_EQ(Text(dialog, "port"), "6688");

    const QImage shot = dialog.grab().toImage();
    // The grabbed image counts device pixels and the dialog logical ones: 400 by 300 at a ratio of
    // 2 gives 800 by 600.
    EXPECT_EQ(shot.size(), dialog.size() * dialog.devicePixelRatio());
    // The picture stays beside the test program, where a person can look at it after the run.
    EXPECT_TRUE(shot.save(QCoreApplication::applicationDirPath() + "/settings-dialog.png"));

    Click(dialog, "cancel");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Opening and cancelling must not even create the file.
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(SettingsDialogWindow, FooterListChangesWhichRowsShow) {
    TestDialog dialog;
    Show(dialog);
    // Taken in the starting mode, before any row appears, as the size that each mode must keep.
    const QSize size = dialog.size();
    struct Case {
        int mode;
        bool path;
        bool webPage;
    };
    // The list index is the footer mode itself: 2 shows the file row, 3 the web page row, 0 and 1
    // neither. Going from 3 to 0 also checks that a row that was shown is hidden again.
    const Case cases[] = {{2, true, false}, {3, false, true}, {0, false, false}, {1, false, false}};
    auto* footer = Find<QComboBox>(dialog, "footerMode");
    for (const Case& c : cases) {
        footer->setCurrentIndex(c.mode);
        QApplication::processEvents();
        for (const char* name : {"footerPathLabel", "footerPath", "footerPathButton"})
            EXPECT_EQ(Visible(dialog, name), c.path) << name << " in mode " << c.mode;
        for (const char* name : {"footerWebPageLabel", "footerWebPage", "footerWebPageButton"})
            EXPECT_EQ(Visible(dialog, name), c.webPage) << name << " in mode " << c.mode;
        // Rows may come and go, but the dialog must not grow or shrink with them.
        EXPECT_EQ(dialog.size(), size) << "mode " << c.mode;
    }
}

// Covers a number just above its range, one just below, text that is no number and limits that
// depend on the monitor. Each must stop OK before anything is written.
TEST_F(SettingsDialogWindow, BadNumberIsRefusedOnceWithTheMessageAndNothingIsStored) {
    struct Case {
        const char* field;
        const char* text;
        QString message;
    };
    // The placement takes what lies on the monitor the window goes on, the
    // only one here.
    const QSize monitor = QGuiApplication::primaryScreen()->geometry().size();
    const Case cases[] = {
        {"rows", "11", "Enter an integer between 1 and 10."},
        {"columns", "0", "Enter an integer between 1 and 30."},
        {"windowX", "left", "Enter an integer."},
        {"windowY", "-1", QString("Enter an integer between 0 and %1.").arg(monitor.height())},
        {"windowWidth", "100000",
         QString("Enter an integer between -1 and %1.").arg(monitor.width())},
    };
    for (const Case& c : cases) {
        MessageBoxAnswerer answerer;
        // A new dialog for each case, so the bad text of the last case cannot cause the message of
        // this one.
        TestDialog dialog;
        Show(dialog);
        Find<QLineEdit>(dialog, c.field)->setText(c.text);
        Click(dialog, "ok");
        // Exactly one message: a second would mean that checking went on after the first bad
        // field. The assertion is fatal because the next lines read element 0.
        ASSERT_EQ(answerer.Messages().size(), 1u) << c.field;
        EXPECT_EQ(answerer.Messages()[0].text, c.message) << c.field;
        EXPECT_EQ(answerer.Messages()[0].icon, QMessageBox::Warning) << c.field;
        EXPECT_TRUE(dialog.isVisible()) << c.field;
        // result() starts as Rejected, so this proves only that the dialog was not accepted; the
        // line above proves it is still open.
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.field;
        // The refused field gets the focus, so the operator can correct it at once. The dialog's
        // own focusWidget() is asked, which does not depend on the window being active.
        EXPECT_EQ(dialog.focusWidget(), Find<QWidget>(dialog, c.field)) << c.field;
        EXPECT_FALSE(QFile::exists(m_path)) << c.field;
    }
}

TEST_F(SettingsDialogWindow, WebPageAddressWithFooterModeThreeIsStored) {
    TestDialog dialog;
    Show(dialog);
    // The mode comes first, as an operator would do it, since the web page row is hidden until
    // mode 3 is chosen.
    Find<QComboBox>(dialog, "footerMode")->setCurrentIndex(3);
    Find<QLineEdit>(dialog, "footerWebPage")->setText("http://shop.example/menu.html");
    Click(dialog, "ok");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // A fresh record, loaded from the file through the same path override, so the checks see what
    // was stored and not what the dialog holds in memory.
    CPDProperties props;
    props.Load();
    EXPECT_EQ(props.GetFooterMode(), 3);
    EXPECT_EQ(props.GetFooterSource(), "http://shop.example/menu.html");
    EXPECT_TRUE(props.GetDialogSaved());
}

TEST_F(SettingsDialogWindow, OkWritesThePickedValuesAndCancelWritesNothing) {
    // Cancel goes first. After an OK run the file would exist already, and its absence could no
    // longer prove that Cancel wrote nothing.
    for (const bool ok : {false, true}) {
        TestDialog dialog;
        Show(dialog);
        // The answer has to be in place before the click, because the picker is asked during it.
        dialog.m_pickedColor = QColor(200, 10, 20);
        Click(dialog, "clockColorButton");
        EXPECT_EQ(Swatch(dialog, "clockColor"), QColor(200, 10, 20));
        // This file is never created, so the test also shows that choosing a path does not need
        // the file to be there.
        dialog.m_pickedFile = m_dir.filePath("logo.bmp");
        Click(dialog, "headerFileButton");
        EXPECT_EQ(dialog.m_askedFilter, "Jpg Files (*.jpg);;Bitmap Files (*.bmp);;All Files (*)");
        EXPECT_EQ(Text(dialog, "headerFile"), m_dir.filePath("logo.bmp"));
        // A picker the user cancels changes nothing.
        dialog.m_pickedColor = QColor();
        Click(dialog, "clockColorButton");
        EXPECT_EQ(Swatch(dialog, "clockColor"), QColor(200, 10, 20));
        Find<QLineEdit>(dialog, "rows")->setText("4");

        Click(dialog, ok ? "ok" : "cancel");
        EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        ASSERT_EQ(QFile::exists(m_path), ok);
    }
    CPDProperties props;
    props.Load();
    // The record keeps colours in its own form, so the expected value goes through the same
    // conversion.
    EXPECT_EQ(props.GetClockColor(), RefFromColor(QColor(200, 10, 20)));
    EXPECT_EQ(props.GetHeaderFile(), m_dir.filePath("logo.bmp"));
    EXPECT_EQ(props.GetRows(), 4);
    // What was not touched keeps its default.
    EXPECT_EQ(props.GetColumns(), 20);
    EXPECT_EQ(props.GetPort(), 6688);
}

TEST_F(SettingsDialogWindow, PortRowOnlyWhileTheServerIsNotListening) {
    {
        // Listening: the port cannot be changed, so OK never asks for a restart.
        MessageBoxAnswerer answerer;
        TestDialog dialog;
        dialog.SetShowPort(false);
        // Its OK stores the defaults, so the next dialog starts from a file that holds port 6688.
        Show(dialog);
        EXPECT_FALSE(Visible(dialog, "portLabel"));
        EXPECT_FALSE(Visible(dialog, "port"));
        Click(dialog, "ok");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(answerer.Messages().empty());
    }
    {
        MessageBoxAnswerer answerer;
        TestDialog dialog;
        dialog.SetShowPort(true);
        Show(dialog);
        EXPECT_TRUE(Visible(dialog, "portLabel"));
        EXPECT_TRUE(Visible(dialog, "port"));
        // Selects the web page footer so that the picture saved below shows that row together with
        // the port row.
        Find<QComboBox>(dialog, "footerMode")->setCurrentIndex(3);
        Find<QLineEdit>(dialog, "footerWebPage")->setText("http://shop.example/menu.html");
        // Differs from the stored 6688, and that difference is what brings up the restart message
        // on OK.
        Find<QLineEdit>(dialog, "port")->setText("7010");
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().toImage().save(QCoreApplication::applicationDirPath() +
                                                 "/settings-dialog-port.png"));
        Click(dialog, "ok");
        ASSERT_EQ(answerer.Messages().size(), 1u);
        EXPECT_EQ(answerer.Messages()[0].caption, "Information");
        EXPECT_EQ(answerer.Messages()[0].text,
                  "This program IP port number has been changed, please restart me.");
        EXPECT_EQ(answerer.Messages()[0].icon, QMessageBox::Information);
        // The message only informs: the dialog still closes as accepted and the new port is
        // stored.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    CPDProperties props;
    props.Load();
    EXPECT_EQ(props.GetPort(), 7010);
    {
        // The same port again: no message.
        MessageBoxAnswerer answerer;
        TestDialog dialog;
        dialog.SetShowPort(true);
        Show(dialog);
        EXPECT_EQ(Text(dialog, "port"), "7010");
        Click(dialog, "ok");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(answerer.Messages().empty());
    }
}

// The frame must end 10 pixels short of the right and lower edges. With a work area of 1280 by
// 1024 at 0,0 and a frame of 500 by 600, its corner goes to 770,414.
TEST_F(SettingsDialogWindow, PlacedAtTheLowerRightOfTheWorkArea) {
    TestDialog dialog;
    Show(dialog);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Polled rather than checked once, because the window manager adds the frame and moves the
    // window some time after it is first shown. The frame geometry includes those decorations.
    ASSERT_TRUE(WaitFor([&] {
        const QRect frame = dialog.frameGeometry();
        return frame.x() + frame.width() == work.x() + work.width() - 10 &&
               frame.y() + frame.height() == work.y() + work.height() - 10;
    })) << "frame at "
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
    // A dialog too large for the work area could meet the lower right corner and still stick out
    // at the upper left; these two checks exclude that.
    EXPECT_GT(dialog.frameGeometry().x(), work.x());
    EXPECT_GT(dialog.frameGeometry().y(), work.y());
}

TEST_F(SettingsDialogWindow, FailedSaveIsReportedAndTheDialogStaysOpen) {
    // A settings path below a regular file can never be created.
    QFile blocker(m_dir.filePath("not-a-folder"));
    // Opening for writing creates the regular file that blocks the path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = m_dir.filePath("not-a-folder/Setting.ini");
    // Replaces the override from SetUp. TearDown still restores the one from before the test.
    CConfiguration::SetPathOverride(path);

    MessageBoxAnswerer answerer;
    TestDialog dialog;
    Show(dialog);
    Click(dialog, "ok");
    ASSERT_EQ(answerer.Messages().size(), 1u);
    // The expected text comes from the dialog's own function, so a change of wording does not
    // break the test; the path in it must be the one that failed.
    EXPECT_EQ(answerer.Messages()[0].text, CDlgSetting::SaveFailedMessage(path));
    EXPECT_EQ(answerer.Messages()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogWindow, ConnectionsAreStoredBesideTheRecordOnlyWithOk) {
    // A record saved beforehand, with a row count that is not the default, shows later whether
    // storing connections disturbed it.
    CPDProperties stored;
    stored.SetRows(3);
    ASSERT_TRUE(stored.Save());
    CDlgConnections::Values wanted;
    wanted.connections.m_strVirtualPort = "/tmp/tavero-display";
    // An empty optional means the text was accepted. It stands for 19200 baud, 7 data bits, even
    // parity and 1 stop bit.
    ASSERT_EQ(wanted.connections.m_serial.SetFromOption("/dev/ttyUSB0:19200:7E1"), std::nullopt);

    // Cancel first again, so that nothing has been stored when its result is compared with the
    // defaults.
    for (const bool ok : {false, true}) {
        TestDialog dialog;
        Show(dialog);
        // Cancelled, the connections dialog changes nothing.
        Click(dialog, "connections");
        EXPECT_EQ(dialog.m_shownConnections, CDlgConnections::Values());
        // From here on the next click is answered with OK and these values; the click before had
        // no answer and so counted as cancelled.
        dialog.m_connections = wanted;
        Click(dialog, "connections");
        Click(dialog, ok ? "ok" : "cancel");
        // Accepting the connections dialog is not enough: the values reach the file only with OK
        // in the settings dialog.
        EXPECT_EQ(CConnectionSettings::Load(), ok ? wanted.connections : CConnectionSettings());
    }
    CPDProperties props;
    ASSERT_TRUE(props.Load());
    EXPECT_EQ(props.GetRows(), 3);

    // The next time, the dialog starts from what was stored; OK without
    // touching them leaves the lines as they are.
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is kept as bytes, so that even a reordered line or a changed line ending
    // would show up below.
    const QByteArray before = file.readAll();
    file.close();
    TestDialog again;
    Show(again);
    // No answer is set on this dialog, so the click only records what would be shown and changes
    // nothing.
    Click(again, "connections");
    EXPECT_EQ(again.m_shownConnections, wanted);
    Click(again, "ok");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Collects the refusals instead of opening boxes. Nothing modal comes up, so the test needs no
// MessageBoxAnswerer.
class TestConnectionsDialog : public CDlgConnections {
public:
    using CDlgConnections::CDlgConnections;
    QStringList m_messages;

protected:
    void ShowMessage(const QString& text) override { m_messages << text; }
};

TEST_F(SettingsDialogWindow, ConnectionsDialogShowsAndTakesEverySetting) {
    CDlgConnections::Values start;
    start.connections.m_strVirtualPort = "/tmp/pole";
    // 4800 baud, 7 data bits, odd parity and 2 stop bits; the combo boxes below must show each
    // part on its own. Flow control is set separately.
    ASSERT_EQ(start.connections.m_serial.SetFromOption("/dev/ttyS1:4800:7O2"), std::nullopt);
    ASSERT_EQ(start.connections.m_serial.SetFlow("xonxoff"), std::nullopt);
    start.autostart = true;
    start.connections.m_strListenAddress = "127.0.0.1";
    start.connections.m_strAllowedClients = "192.168.1.20";
    start.web.m_nPort = 8080;
    start.web.m_strOrigins = "https://pos.example";
    TestConnectionsDialog dialog(start);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Connections");
    EXPECT_EQ(Text(dialog, "virtualPort"), "/tmp/pole");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialPort")->currentText(), "/dev/ttyS1");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialSpeed")->currentText(), "4800");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialDataBits")->currentText(), "7");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialParity")->currentText(), "Odd");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialStopBits")->currentText(), "2");
    EXPECT_EQ(Find<QComboBox>(dialog, "serialFlowControl")->currentText(), "XON/XOFF");
    EXPECT_EQ(Text(dialog, "listenAddress"), "127.0.0.1");
    EXPECT_EQ(Text(dialog, "allowedClients"), "192.168.1.20");
    EXPECT_EQ(Text(dialog, "webPort"), "8080");
    EXPECT_FALSE(Find<QCheckBox>(dialog, "webInput")->isChecked());
    EXPECT_EQ(Find<QCheckBox>(dialog, "autostart")->text(), "Start Tavero when I log in");
    EXPECT_TRUE(Find<QCheckBox>(dialog, "autostart")->isChecked());
    EXPECT_EQ(Find<QLabel>(dialog, "note")->text(),
              "Changes take effect the next time Tavero starts.");
    EXPECT_TRUE(Find<QLabel>(dialog, "note")->isVisible());
    EXPECT_TRUE(dialog.grab().toImage().save(QCoreApplication::applicationDirPath() +
                                             "/connections-dialog.png"));

    // A relative path would depend on where Tavero was started: refused.
    Find<QLineEdit>(dialog, "virtualPort")->setText("pole");
    Click(dialog, "ok");
    // The list is never cleared, so the sizes 1, 2 and 3 in this test mean that each refused OK
    // added exactly one message.
    EXPECT_EQ(dialog.m_messages.size(), 1);
    EXPECT_TRUE(dialog.isVisible());
    // The path it suggests is in the user's private folder, shown expanded.
    const QString suggested = CRuntimeFolder::SuggestedVirtualPort();
    EXPECT_TRUE(suggested.startsWith(CRuntimeFolder::Path() + "/")) << suggested.toStdString();
    EXPECT_TRUE(dialog.m_messages.back().contains(suggested));
    EXPECT_TRUE(Find<QLineEdit>(dialog, "virtualPort")->toolTip().contains(suggested));

    // So would an allowed client that is no address: nobody knows who it lets in.
    Find<QLineEdit>(dialog, "virtualPort")->setText("/tmp/pole");
    // 300 does not fit in one part of an IPv4 address, which ends at 255.
    Find<QLineEdit>(dialog, "allowedClients")->setText("192.168.1.300");
    Click(dialog, "ok");
    EXPECT_EQ(dialog.m_messages.size(), 2);
    EXPECT_TRUE(dialog.m_messages.back().contains("192.168.1.300"));
    EXPECT_TRUE(dialog.isVisible());
    // A network in prefix form and an IPv6 address, separated by a comma: both kinds must be
    // accepted in one list.
    Find<QLineEdit>(dialog, "allowedClients")->setText("192.168.1.0/24, ::1");
    Find<QLineEdit>(dialog, "listenAddress")->setText("");
    // A web port is a port or nothing (off).
    Find<QLineEdit>(dialog, "webPort")->setText("80800");
    Click(dialog, "ok");
    EXPECT_EQ(dialog.m_messages.size(), 3);
    EXPECT_TRUE(dialog.m_messages.back().contains("80800"));
    EXPECT_TRUE(dialog.isVisible());
    // The blanks around the number are dropped: 8443 is what arrives.
    Find<QLineEdit>(dialog, "webPort")->setText(" 8443 ");
    Find<QCheckBox>(dialog, "webInput")->setChecked(true);

    Find<QLineEdit>(dialog, "virtualPort")->setText("");
    // On a list that cannot be edited, setCurrentText selects the matching entry and does nothing
    // when there is none. A missing choice would therefore show up in the checks after OK.
    Find<QComboBox>(dialog, "serialPort")->setCurrentText("/dev/ttyUSB0");
    Find<QComboBox>(dialog, "serialSpeed")->setCurrentText("115200");
    Find<QComboBox>(dialog, "serialDataBits")->setCurrentText("8");
    Find<QComboBox>(dialog, "serialParity")->setCurrentText("None");
    Find<QComboBox>(dialog, "serialStopBits")->setCurrentText("1");
    Find<QComboBox>(dialog, "serialFlowControl")->setCurrentText("RTS/CTS");
    Find<QCheckBox>(dialog, "autostart")->setChecked(false);
    Click(dialog, "ok");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.Settings().autostart);
    const CConnectionSettings& taken = dialog.Settings().connections;
    EXPECT_EQ(taken.m_strVirtualPort, "");
    EXPECT_EQ(taken.m_strListenAddress, "");
    EXPECT_EQ(taken.m_strAllowedClients, "192.168.1.0/24, ::1");
    // The description covers device, speed and framing but not flow control, which is checked on
    // its own.
    EXPECT_EQ(taken.m_serial.Describe(), "/dev/ttyUSB0 at 115200 8N1");
    EXPECT_EQ(taken.m_serial.flow, SerialLine::Flow::RtsCts);
    // What the dialog does not show is kept as it was.
    EXPECT_EQ(dialog.Settings().web.m_nPort, 8443);
    EXPECT_TRUE(dialog.Settings().web.m_bInput);
    // This came in with the starting values and no step above edits it, so it must come out
    // unchanged.
    EXPECT_EQ(dialog.Settings().web.m_strOrigins, "https://pos.example");
}

TEST_F(SettingsDialogWindow, StartWhenILogInWritesAndRemovesTheAutostartEntryWithOk) {
    // Below the XDG_CONFIG_HOME that SetUp points into the temporary directory.
    const QString entry = m_dir.filePath("config/autostart/tavero.desktop");
    // The order matters: the first pass creates the entry that the second finds and removes.
    for (const bool on : {true, false}) {
        TestDialog dialog;
        Show(dialog);
        // The box shows whether the entry is there.
        Click(dialog, "connections");
        // First pass: no entry yet, so the box is clear. Second pass: the entry from the first is
        // there, so it is ticked. That is !on both times.
        EXPECT_EQ(dialog.m_shownConnections.autostart, !on);
        // Starts from what was shown, so the autostart choice is the only difference.
        dialog.m_connections = dialog.m_shownConnections;
        dialog.m_connections->autostart = on;
        Click(dialog, "connections");
        // The state from before this pass must still hold, since only the settings dialog's OK may
        // touch the entry.
        EXPECT_EQ(QFile::exists(entry), !on) << "written before OK";
        Click(dialog, "ok");
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(QFile::exists(entry), on);
        // After the removal there is no file left to read.
        if (!on)
            continue;
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // This program, with the settings file it runs with, quoted where
        // their paths need it (a checkout may hold a space).
        EXPECT_TRUE(text.contains(
            "\nExec=" + CAutostart::ExecArgument(QCoreApplication::applicationFilePath()) +
            " --settings " + CAutostart::ExecArgument(m_path) + "\n"))
            << text.toStdString();
        QProcess validate;
        validate.start("desktop-file-validate", {entry});
        // Also fails when the desktop-file-validate program is not installed, because a process
        // that did not start never finishes.
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
}

} // namespace

namespace {

// tavero --set with no display at all: no X server, no Wayland, no platform.
struct CommandLineRun {
    // Stays -1 when the program did not start, did not finish in time or crashed, so it cannot be
    // mistaken for an exit code such as 0 or 2.
    int status = -1;
    QString err;
};

// Runs the real program once and waits for it. Each assignment gets its own option: Rows=4 and
// Columns=24 become "--set Rows=4 --set Columns=24" after the settings path.
CommandLineRun SetFromTheCommandLine(const QString& settings, const QStringList& set) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(name);
    // The path override lives only in this process, so the child must be told its file by
    // argument.
    QStringList args{"--settings", settings};
    for (const QString& assignment : set)
        args << "--set" << assignment;
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TAVERO_BINARY, args);
    // A failed start and a run of more than ten seconds both end here with the default result.
    if (!program.waitForFinished(10000))
        return {};
    // An exit code means nothing after a crash, so only a normal exit passes it on.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardError())};
}

// A file that is missing or cannot be opened reads as empty, so two missing files compare equal.
// Callers that need a real file must check its contents first.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The same choices made in the dialog and with --set write the same file,
// the record byte for byte.
TEST_F(SettingsDialogWindow, SetFromTheCommandLineWritesWhatTheDialogWrites) {
    // One set of choices in two forms: set holds the --set assignments and choose makes the same
    // choices in the dialog. A new field has to be added to both, or the files differ.
    struct Case {
        const char* what;
        QStringList set;
        std::function<void(TestDialog&)> choose;
    };
    auto edit = [](TestDialog& d, const char* name, const QString& text) {
        Find<QLineEdit>(d, name)->setText(text);
    };
    // Sets the answer before the click, because AskColor is called while the click runs.
    auto color = [](TestDialog& d, const char* button, const QColor& picked) {
        d.m_pickedColor = picked;
        Find<QAbstractButton>(d, button)->click();
    };
    const Case cases[] = {
        {"one field", {"Rows=3"}, [&](TestDialog& d) { edit(d, "rows", "3"); }},
        {"a picture footer",
         {"FooterMode=Picture", "FooterSource=/srv/shop/footer.jpg"},
         [&](TestDialog& d) {
             // Index 2 is the mode that the command line calls "Picture". The last case gives its
             // mode as the number 3, so both spellings are covered.
             Find<QComboBox>(d, "footerMode")->setCurrentIndex(2);
             edit(d, "footerPath", "/srv/shop/footer.jpg");
         }},
        {"every field",
         {"CommandSet=2",
          "FontName=Liberation Mono",
          "Rows=4",
          "Columns=24",
          "FontBackColor=#102030",
          "FontColor=#FFFF00",
          "DisplayBackColor=#000000",
          "ClockColor=#00FFFF",
          "WindowX=10",
          "WindowY=20",
          "WindowWidth=640",
          "WindowHeight=400",
          "HidePointer=1",
          "HidePointerSeconds=5",
          "HideHeader=1",
          "HeaderFile=/srv/shop/header.jpg",
          "FooterMode=3",
          "FooterSource=http://shop.example/footer.html",
          "SaverEnabled=1",
          "SaverSeconds=300",
          "SaverFile=/srv/shop/saver.html",
          "Port=7001"},
         [&](TestDialog& d) {
             Find<QComboBox>(d, "commandSet")->setCurrentIndex(2);
             edit(d, "fontName", "Liberation Mono");
             edit(d, "rows", "4");
             edit(d, "columns", "24");
             color(d, "fontBackColorButton", QColor(0x10, 0x20, 0x30));
             color(d, "fontColorButton", QColor(255, 255, 0));
             color(d, "displayBackColorButton", QColor(0, 0, 0));
             color(d, "clockColorButton", QColor(0, 255, 255));
             edit(d, "windowX", "10");
             edit(d, "windowY", "20");
             edit(d, "windowWidth", "640");
             edit(d, "windowHeight", "400");
             Find<QCheckBox>(d, "hidePointer")->setChecked(true);
             edit(d, "hidePointerSeconds", "5");
             Find<QCheckBox>(d, "hideHeader")->setChecked(true);
             edit(d, "headerFile", "/srv/shop/header.jpg");
             Find<QComboBox>(d, "footerMode")->setCurrentIndex(3);
             // Dialog and file differ in shape: footerPath and footerWebPage are separate
             // controls, but both end up as FooterSource, depending on the mode.
             edit(d, "footerWebPage", "http://shop.example/footer.html");
             Find<QCheckBox>(d, "saverEnabled")->setChecked(true);
             edit(d, "saverSeconds", "300");
             edit(d, "saverFile", "/srv/shop/saver.html");
             edit(d, "port", "7001");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog loads what is stored, so without this the values of the previous case would
        // leak into the next.
        QFile::remove(m_path);
        {
            // The last case changes the port and so brings up the restart message; without an
            // answerer the click on OK would wait forever.
            MessageBoxAnswerer answerer;
            TestDialog dialog;
            // The port has to be open for editing, since the last case changes it.
            dialog.SetShowPort(true);
            Show(dialog);
            c.choose(dialog);
            Click(dialog, "ok");
            ASSERT_EQ(dialog.result(), QDialog::Accepted);
        }
        const QString byName = m_dir.filePath("by-name.ini");
        QFile::remove(byName);
        const CommandLineRun run = SetFromTheCommandLine(byName, c.set);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        const QByteArray dialogFile = FileBytes(m_path);
        // Guards the comparison below: two missing files would both read as empty and count as
        // equal. It also requires the data line to follow a CRLF line ending.
        ASSERT_TRUE(dialogFile.contains("\r\nData=")) << dialogFile.toStdString();
        EXPECT_EQ(FileBytes(byName), dialogFile);
    }
    // And a value the dialog refuses is refused there too, with its words.
    const QString byName = m_dir.filePath("by-name.ini");
    // The file left by the last case, to prove that a refused value leaves existing settings
    // alone.
    const QByteArray before = FileBytes(byName);
    // One above the limit of 30. The words after the assignment follow the same pattern as the
    // dialog's refusal of a bad column count.
    const CommandLineRun refused = SetFromTheCommandLine(byName, {"Columns=31"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tavero: --set Columns=31: Enter an integer between 1 and 30.\n");
    EXPECT_EQ(FileBytes(byName), before);
}
