/*
 * Lets the user edit the stored settings in one window and writes them back on OK. The constructor
 * builds the controls, loads the record into m_form and shows it; from then on the controls hold
 * the current values until accept() reads them back, has m_form check them and saves the record.
 * Connection, web and autostart values take a second path: a nested dialog edits m_connections,
 * and accept() compares it with m_storedConnections to decide what to store. BuildControls() has
 * to run before any method that touches a control, since the pointers are null until then.
 */
#include "CDlgSetting.h"

#include "CAutostart.h"
#include "CColorStaticST.h"
#include "CConfiguration.h"
#include "CDlgConnections.h"
#include "CMonitorList.h"
#include "CPDProperties.h"
#include "ColorRef.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPictureFilter = QStringLiteral("Jpg Files (*.jpg);;Bitmap Files (*.bmp);;"
                                              "All Files (*)");
const QString kPageFilter = QStringLiteral("Html Files (*.html);;All Files (*)");
// The caption of the messages that refuse a value or report a failed save.
const QString kProgramCaption = QStringLiteral("Tavero");

constexpr int kIntegerEditChars = 6;
constexpr int kPathEditWidth = 220;

// Puts the widgets side by side without margins. The layout makes the new row the parent of each
// widget, which ShowFooterControls() relies on when it hides a whole row through parentWidget().
// The row itself has no parent yet, so the caller must add it to a layout. Without stretch a path
// edit can take the full width.
QWidget* Row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    if (stretch)
        layout->addStretch(1);
    return row;
}

int IntegerEditWidth(const QLineEdit& edit) {
    return edit.fontMetrics().averageCharWidth() * kIntegerEditChars + 12;
}

} // namespace

CDlgSetting::CDlgSetting(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("TVR Setting"));
    setWindowIcon(QIcon(QStringLiteral(":/settings.png")));
    BuildControls();

    CPDProperties props;
    props.Load();
    m_form = CSettingsForm::FromRecord(props);
    const Rect monitor = CMonitorList::FromScreens().GetMonitorRect(2);
    m_form.m_monitorSize = QSize(monitor.Width(), monitor.Height());
    // Both copies start equal. This one remains the reference for what is stored, while the
    // connections dialog changes m_connections; if nothing differs on OK, accept() writes none of
    // these values.
    m_storedConnections = {CConnectionSettings::Load(), CAutostart::IsEnabled(),
                           CWebSettings::Load()};
    m_connections = m_storedConnections;
    ShowInControls();
    // Selecting the entry a list already shows emits no signal. A stored mode of 0 is such a case,
    // as the first item is selected from the start, so the rows are set here directly.
    ShowFooterControls(m_form.m_nFooterMode);
    ShowPortControls(m_bShowPort);
}

CDlgSetting::~CDlgSetting() = default;

// Keeps the flag as well as changing the controls: ReadControls() hands it to m_form as
// m_bPortEditable, so a hidden port is also marked as not editable.
void CDlgSetting::SetShowPort(bool show) {
    m_bShowPort = show;
    ShowPortControls(show);
}

// Uses x + width because QRect::right() is one less than that. For a work area of 1920 x 1040 at
// 0,0 and a frame of 400 x 600 the result is 1920 - 400 - 10 = 1510 and 1040 - 600 - 10 = 430.
QPoint CDlgSetting::PlacementFor(const QRect& workArea, const QSize& frameSize) {
    constexpr int kMargin = 10;
    return {workArea.x() + workArea.width() - frameSize.width() - kMargin,
            workArea.y() + workArea.height() - frameSize.height() - kMargin};
}

QString CDlgSetting::RestartMessage() {
    return QStringLiteral("This program IP port number has been changed, please restart me.");
}

QString CDlgSetting::AutostartFailedMessage(const QString& path) {
    return QStringLiteral("Starting Tavero when you log in could not be changed (%1). The "
                          "settings were saved.")
        .arg(QDir::toNativeSeparators(path));
}

QString CDlgSetting::SaveFailedMessage(const QString& path) {
    return QStringLiteral("The settings could not be saved to %1. Nothing was changed.")
        .arg(QDir::toNativeSeparators(path));
}

// Goes through reading, checking, saving and autostart in that order. Each failure shows a message
// and returns before QDialog::accept(), so the dialog stays open with the user's input.
void CDlgSetting::accept() {
    ReadControls();
    CPDProperties props;
    props.Load();
    // Taken before WriteTo() can put the entered port into props; afterwards the old number would
    // be gone and the comparison at the end would find no change.
    const int storedPort = props.GetPort();
    if (const std::optional<CSettingsForm::Problem> problem = m_form.WriteTo(props)) {
        ShowMessage(QMessageBox::Warning, kProgramCaption, problem->message);
        // Runs after the modal message has closed. The selected text lets the user type the right
        // value straight over the wrong one.
        if (QLineEdit* edit = EditFor(problem->field)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // Closing with OK tells the main window the file holds the new settings;
    // after a failed write it does not, so the dialog stays open.
    const CConnectionSettings& connections = m_connections.connections;
    const CWebSettings& web = m_connections.web;
    // Evaluated from left to right and stopped at the first failure, with the record saved first.
    // A group equal to its stored copy counts as done without a write.
    if (!props.Save() || (connections != m_storedConnections.connections && !connections.Save()) ||
        (web != m_storedConnections.web && !web.Save())) {
        ShowMessage(QMessageBox::Warning, kProgramCaption,
                    SaveFailedMessage(CConfiguration::GetFilePath()));
        return;
    }
    // From here on these values count as stored. If the autostart step below fails and the user
    // presses OK again, the two groups are not written a second time.
    m_storedConnections.connections = connections;
    m_storedConnections.web = web;
    if (m_connections.autostart != m_storedConnections.autostart) {
        // Started with the session as it was started now: this program, this
        // settings file.
        if (!CAutostart::Set(m_connections.autostart, QCoreApplication::applicationFilePath(),
                             CConfiguration::GetPathOverride())) {
            ShowMessage(QMessageBox::Warning, kProgramCaption,
                        AutostartFailedMessage(CAutostart::EntryPath()));
            return;
        }
        m_storedConnections.autostart = m_connections.autostart;
    }
    if (props.GetPort() != storedPort)
        ShowMessage(QMessageBox::Information, QStringLiteral("Information"), RestartMessage());
    QDialog::accept();
}

// Places the dialog whenever the program shows it. Spontaneous show events come from the window
// system, for instance after the window was minimized, and are left alone so that a position
// chosen by the user is kept.
void CDlgSetting::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Settles the fixed size now; otherwise the corner could be worked out from an outdated size.
    // The frame size used below includes the title bar and borders, and move() positions that same
    // outer frame.
    if (layout())
        layout()->activate();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(PlacementFor(screen->availableGeometry(), frameGeometry().size()));
    raise();
    activateWindow();
}

void CDlgSetting::ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

QColor CDlgSetting::AskColor() {
    return QColorDialog::getColor(Qt::black, this);
}

QString CDlgSetting::AskFile(const QString& nameFilter, const QString& defaultSuffix) {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

// Writes to values only after OK, which is why the Connections button can ignore the result. The
// new values stay in memory until accept() stores them, and cancelling the settings dialog drops
// them.
bool CDlgSetting::AskConnections(CDlgConnections::Values& values) {
    CDlgConnections dialog(values, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values = dialog.Settings();
    return true;
}

// Creates the controls without parents and fills the grid from top to bottom. They become children
// of the dialog, and are deleted with it, once the grid joins the main layout at the end.
void CDlgSetting::BuildControls() {
    auto* grid = new QGridLayout;
    int row = 0;
    // Uses the value row has at the time of the call, so a label must be added before the row++
    // that ends its grid row.
    auto addLabel = [&](const QString& text, int column = 0) {
        auto* label = new QLabel(text);
        grid->addWidget(label, row, column);
        return label;
    };

    m_commandSet = new QComboBox;
    m_commandSet->setObjectName("commandSet");
    // The position in the list is the stored number: ReadControls() takes currentIndex() and
    // ShowInControls() selects by it. Reordering the items would change the meaning of settings
    // already stored.
    m_commandSet->addItems({"Vantrel", "Epson", "UTC1100(SD)", "UTC1100(EN)"});
    addLabel("Command Set:");
    grid->addWidget(Row({m_commandSet}), row++, 1, 1, 3);

    m_fontName = new QLineEdit;
    m_fontName->setObjectName("fontName");
    addLabel("Fonts:");
    grid->addWidget(m_fontName, row++, 1, 1, 3);

    addLabel("Row:");
    grid->addWidget(
        MakeIntegerEdit(m_rows, "rows", CSettingsForm::kMinRows, CSettingsForm::kMaxRows), row, 1);
    addLabel("Column:", 2);
    grid->addWidget(MakeIntegerEdit(m_columns, "columns", CSettingsForm::kMinColumns,
                                    CSettingsForm::kMaxColumns),
                    row++, 3);

    addLabel("Fonts BG:");
    grid->addWidget(MakeColorField(m_fontBack, "fontBackColor"), row, 1);
    addLabel("Fonts color:", 2);
    grid->addWidget(MakeColorField(m_font, "fontColor"), row++, 3);

    addLabel("PD BG:");
    grid->addWidget(MakeColorField(m_displayBack, "displayBackColor"), row, 1);
    addLabel("Clock:", 2);
    grid->addWidget(MakeColorField(m_clock, "clockColor"), row++, 3);

    // Pointers to the members, so that one loop can create and assign all four edits. Both arrays
    // must keep the same order, which is also that of the label X,Y,W,H.
    QLineEdit** placement[] = {&m_windowX, &m_windowY, &m_windowWidth, &m_windowHeight};
    const char* placementNames[] = {"windowX", "windowY", "windowWidth", "windowHeight"};
    auto* placementRow = new QWidget;
    auto* placementLayout = new QHBoxLayout(placementRow);
    placementLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        *placement[i] = new QLineEdit;
        (*placement[i])->setObjectName(placementNames[i]);
        (*placement[i])->setFixedWidth(IntegerEditWidth(**placement[i]));
        placementLayout->addWidget(*placement[i]);
    }
    placementLayout->addStretch(1);
    addLabel("X,Y,W,H:");
    grid->addWidget(placementRow, row++, 1, 1, 3);

    m_hidePointer = new QCheckBox("Hide cursor/pointer");
    m_hidePointer->setObjectName("hidePointer");
    grid->addWidget(m_hidePointer, row, 0, 1, 2);
    QWidget* hideSeconds = MakeIntegerEdit(m_hidePointerSeconds, "hidePointerSeconds",
                                           CSettingsForm::kMinHidePointerSeconds,
                                           CSettingsForm::kMaxHidePointerSeconds);
    grid->addWidget(Row({hideSeconds, new QLabel("sec")}), row++, 2, 1, 2);

    m_hideHeader = new QCheckBox("Hide header image");
    m_hideHeader->setObjectName("hideHeader");
    grid->addWidget(m_hideHeader, row++, 0, 1, 4);

    m_headerFile = new QLineEdit;
    m_headerFile->setObjectName("headerFile");
    addLabel("Header JPG:");
    grid->addWidget(
        Row({m_headerFile, MakeFileButton(m_headerFile, "headerFileButton", kPictureFilter, "jpg")},
            false),
        row++, 1, 1, 3);

    m_footerMode = new QComboBox;
    m_footerMode->setObjectName("footerMode");
    // The index is the stored mode here too, and it selects the case in ShowFooterControls(): the
    // third item, index 2, has to match kFooterPicture and the fourth, index 3, kFooterWebPage.
    m_footerMode->addItems({"None", "System Clock", "Picture", "Web page"});
    addLabel("Footer:");
    grid->addWidget(Row({m_footerMode}), row++, 1, 1, 3);

    // The picture path and the web page share one place: at most one of them
    // shows, and the dialog keeps its size when the footer changes.
    m_footerPath = new QLineEdit;
    m_footerPath->setObjectName("footerPath");
    m_footerPathButton = MakeFileButton(m_footerPath, "footerPathButton", kPictureFilter, "jpg");
    m_footerPathLabel = addLabel("Path:");
    m_footerWebPage = new QLineEdit;
    m_footerWebPage->setObjectName("footerWebPage");
    m_footerWebPageButton =
        MakeFileButton(m_footerWebPage, "footerWebPageButton", kPageFilter, "html");
    m_footerWebPageLabel = addLabel("Web Page:");
    m_footerPathLabel->setObjectName("footerPathLabel");
    m_footerWebPageLabel->setObjectName("footerWebPageLabel");
    QWidget* pathRow = Row({m_footerPath, m_footerPathButton}, false);
    QWidget* webRow = Row({m_footerWebPage, m_footerWebPageButton}, false);
    // Only the second call advances row, so both path rows land in the same cells, just as their
    // labels share one.
    grid->addWidget(pathRow, row, 1, 1, 3);
    grid->addWidget(webRow, row++, 1, 1, 3);
    const std::initializer_list<QWidget*> sharedPlace = {
        m_footerPathLabel,    m_footerPath,    m_footerPathButton,    pathRow,
        m_footerWebPageLabel, m_footerWebPage, m_footerWebPageButton, webRow};
    // A hidden widget normally gives up its space in a layout. The two containers need the policy
    // as well as their contents, because ShowFooterControls() hides the containers themselves.
    for (QWidget* widget : sharedPlace) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }

    m_saverEnabled = new QCheckBox("Enable Screen Saver");
    m_saverEnabled->setObjectName("saverEnabled");
    grid->addWidget(m_saverEnabled, row, 0, 1, 2);
    QWidget* saverSeconds =
        MakeIntegerEdit(m_saverSeconds, "saverSeconds", CSettingsForm::kMinSaverSeconds,
                        CSettingsForm::kMaxSaverSeconds);
    grid->addWidget(Row({saverSeconds, new QLabel("sec")}), row++, 2, 1, 2);

    m_saverFile = new QLineEdit;
    m_saverFile->setObjectName("saverFile");
    addLabel("Screen Saver File:");
    grid->addWidget(
        Row({m_saverFile, MakeFileButton(m_saverFile, "saverFileButton", kPageFilter, "html")},
            false),
        row++, 1, 1, 3);

    m_port = new QLineEdit;
    m_port->setObjectName("port");
    m_port->setFixedWidth(IntegerEditWidth(*m_port));
    m_portLabel = addLabel("IP Port:");
    m_portLabel->setObjectName("portLabel");
    grid->addWidget(m_port, row++, 1);

    for (QLineEdit* edit : {m_headerFile, m_footerPath, m_footerWebPage, m_saverFile})
        edit->setMinimumWidth(kPathEditWidth);

    auto* ok = new QPushButton("OK");
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancel");
    connect(ok, &QPushButton::clicked, this, &CDlgSetting::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgSetting::reject);
    // The inputs beside the TCP port have a small dialog of their own.
    auto* connections = new QPushButton("Connections...");
    connections->setObjectName("connections");
    connect(connections, &QPushButton::clicked, this, [this] { AskConnections(m_connections); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(connections);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
    // The dialog follows its size hint and cannot be resized by hand. The port row keeps no space
    // when hidden, so the window gets shorter without it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only now: adding the items above already moves the index from -1 to 0, and
    // ShowFooterControls() would then have used label pointers that were still null.
    connect(m_footerMode, &QComboBox::currentIndexChanged, this, &CDlgSetting::ShowFooterControls);
    // A stored footer mode the list has no item for shows neither row.
    ShowFooterControls(0);
}

// Stores the new edit in the caller's member and returns a row holding it and its two arrows. The
// limits are used for the arrows only; typed text waits for WriteTo() in accept(). The arrows are
// named after the edit, so rows gets rowsUp and rowsDown.
QWidget* CDlgSetting::MakeIntegerEdit(QLineEdit*& edit, const char* name, int low, int high) {
    edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setFixedWidth(IntegerEditWidth(*edit));

    // Arrows beside the edit rather than a spin box, which would refuse a bad
    // value as it is typed instead of saying what is wrong on OK.
    auto* arrows = new QWidget;
    auto* layout = new QVBoxLayout(arrows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int arrowHeight = edit->sizeHint().height() / 2;
    for (const int delta : {1, -1}) {
        auto* arrow = new QToolButton;
        arrow->setObjectName(QString::fromLatin1(name) + (delta > 0 ? "Up" : "Down"));
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        // Holding an arrow down repeats the step. NoFocus below keeps the arrows out of the Tab
        // order, so Tab goes past them.
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setFixedSize(16, arrowHeight);
        QLineEdit* target = edit;
        connect(arrow, &QToolButton::clicked, this, [target, delta, low, high] {
            target->setText(CSettingsForm::StepValue(target->text(), delta, low, high));
        });
        layout->addWidget(arrow);
    }

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(edit);
    rowLayout->addWidget(arrows);
    rowLayout->addStretch(1);
    return row;
}

// The swatch itself keeps the chosen colour: the button changes its background and ReadControls()
// reads it back from there, so m_form is untouched until OK.
QWidget* CDlgSetting::MakeColorField(CColorStaticST*& swatch, const char* name) {
    swatch = new CColorStaticST;
    swatch->setObjectName(name);
    swatch->setFrameShape(QFrame::Box);
    swatch->setFixedSize(48, QLineEdit().sizeHint().height());

    auto* button = new QPushButton("...");
    button->setObjectName(QString::fromLatin1(name) + "Button");
    button->setFixedWidth(button->fontMetrics().horizontalAdvance("....") + 12);
    CColorStaticST* target = swatch;
    connect(button, &QPushButton::clicked, this, [this, target] {
        const QColor color = AskColor();
        if (color.isValid())
            target->SetBackground(RefFromColor(color));
    });
    return Row({swatch, button});
}

// The edit must exist before this call, because its pointer is copied into the click handler.
// Filter and suffix are copied too, since the handler runs long after the caller's arguments are
// gone.
QPushButton* CDlgSetting::MakeFileButton(QLineEdit* edit, const char* name,
                                         const QString& nameFilter, const QString& defaultSuffix) {
    auto* button = new QPushButton("...");
    button->setObjectName(name);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance("....") + 12);
    connect(button, &QPushButton::clicked, this, [this, edit, nameFilter, defaultSuffix] {
        const QString path = AskFile(nameFilter, defaultSuffix);
        if (!path.isEmpty())
            edit->setText(QDir::toNativeSeparators(path));
    });
    return button;
}

// Takes a list index or a stored mode, which are the same number. Only visibility changes: a
// hidden edit keeps its text, and ReadControls() still reads it.
void CDlgSetting::ShowFooterControls(int mode) {
    bool showPath = false;
    bool showWebPage = false;
    switch (mode) {
    case 0:
    case 1:
        break;
    case CSettingsForm::kFooterPicture:
        showPath = true;
        break;
    case CSettingsForm::kFooterWebPage:
        showWebPage = true;
        break;
    default:
        return;
    }
    m_footerPathLabel->setVisible(showPath);
    // The parent is the container made by Row(), so the file button disappears together with the
    // edit.
    m_footerPath->parentWidget()->setVisible(showPath);
    m_footerWebPageLabel->setVisible(showWebPage);
    m_footerWebPage->parentWidget()->setVisible(showWebPage);
}

void CDlgSetting::ShowPortControls(bool show) {
    m_portLabel->setVisible(show);
    m_port->setVisible(show);
}

// Numbers are copied as text without conversion, so WriteTo() can judge exactly what was typed.
void CDlgSetting::ReadControls() {
    // A list with nothing selected (a stored value it has no item for) keeps
    // the stored value.
    if (m_commandSet->currentIndex() >= 0)
        m_form.m_nCommandSet = m_commandSet->currentIndex();
    if (m_footerMode->currentIndex() >= 0)
        m_form.m_nFooterMode = m_footerMode->currentIndex();
    m_form.m_strFontName = m_fontName->text();
    m_form.m_strRows = m_rows->text();
    m_form.m_strColumns = m_columns->text();
    m_form.m_crFontBack = m_fontBack->GetBackground();
    m_form.m_crFont = m_font->GetBackground();
    m_form.m_crDisplayBack = m_displayBack->GetBackground();
    m_form.m_crClock = m_clock->GetBackground();
    m_form.m_strWindowX = m_windowX->text();
    m_form.m_strWindowY = m_windowY->text();
    m_form.m_strWindowWidth = m_windowWidth->text();
    m_form.m_strWindowHeight = m_windowHeight->text();
    m_form.m_bHidePointer = m_hidePointer->isChecked();
    m_form.m_strHidePointerSeconds = m_hidePointerSeconds->text();
    m_form.m_bHideHeader = m_hideHeader->isChecked();
    m_form.m_strHeaderFile = m_headerFile->text();
    m_form.m_strFooterPath = m_footerPath->text();
    m_form.m_strFooterWebPage = m_footerWebPage->text();
    m_form.m_bSaverEnabled = m_saverEnabled->isChecked();
    m_form.m_strSaverSeconds = m_saverSeconds->text();
    m_form.m_strSaverFile = m_saverFile->text();
    m_form.m_strPort = m_port->text();
    m_form.m_bPortEditable = m_bShowPort;
}

// The counterpart of ReadControls(). A new field has to be added to both, or its stored value
// would not be shown or its change would be lost.
void CDlgSetting::ShowInControls() {
    m_commandSet->setCurrentIndex(m_form.m_nCommandSet);
    // A number outside the list selects nothing; currentIndex() is then -1 and ReadControls()
    // leaves the stored number alone. A changed index also runs ShowFooterControls() through the
    // signal.
    m_footerMode->setCurrentIndex(m_form.m_nFooterMode);
    m_fontName->setText(m_form.m_strFontName);
    m_rows->setText(m_form.m_strRows);
    m_columns->setText(m_form.m_strColumns);
    m_fontBack->SetBackground(m_form.m_crFontBack);
    m_font->SetBackground(m_form.m_crFont);
    m_displayBack->SetBackground(m_form.m_crDisplayBack);
    m_clock->SetBackground(m_form.m_crClock);
    m_windowX->setText(m_form.m_strWindowX);
    m_windowY->setText(m_form.m_strWindowY);
    m_windowWidth->setText(m_form.m_strWindowWidth);
    m_windowHeight->setText(m_form.m_strWindowHeight);
    m_hidePointer->setChecked(m_form.m_bHidePointer);
    m_hidePointerSeconds->setText(m_form.m_strHidePointerSeconds);
    m_hideHeader->setChecked(m_form.m_bHideHeader);
    m_headerFile->setText(m_form.m_strHeaderFile);
    m_footerPath->setText(m_form.m_strFooterPath);
    m_footerWebPage->setText(m_form.m_strFooterWebPage);
    m_saverEnabled->setChecked(m_form.m_bSaverEnabled);
    m_saverSeconds->setText(m_form.m_strSaverSeconds);
    m_saverFile->setText(m_form.m_strSaverFile);
    m_port->setText(m_form.m_strPort);
}

// Finds the edit that accept() should focus after a refused value. The switch has no default, so a
// compiler can warn when a Field value is added without a case here.
QLineEdit* CDlgSetting::EditFor(CSettingsForm::Field field) const {
    switch (field) {
    case CSettingsForm::Field::FontName:
        return m_fontName;
    case CSettingsForm::Field::Rows:
        return m_rows;
    case CSettingsForm::Field::Columns:
        return m_columns;
    case CSettingsForm::Field::WindowX:
        return m_windowX;
    case CSettingsForm::Field::WindowY:
        return m_windowY;
    case CSettingsForm::Field::WindowWidth:
        return m_windowWidth;
    case CSettingsForm::Field::WindowHeight:
        return m_windowHeight;
    case CSettingsForm::Field::HidePointerSeconds:
        return m_hidePointerSeconds;
    case CSettingsForm::Field::HeaderFile:
        return m_headerFile;
    case CSettingsForm::Field::FooterPath:
        return m_footerPath;
    case CSettingsForm::Field::FooterWebPage:
        return m_footerWebPage;
    case CSettingsForm::Field::SaverSeconds:
        return m_saverSeconds;
    case CSettingsForm::Field::SaverFile:
        return m_saverFile;
    case CSettingsForm::Field::Port:
        return m_port;
    }
    return nullptr;
}
