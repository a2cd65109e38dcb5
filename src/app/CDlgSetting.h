#pragma once

#include "CDlgConnections.h"
#include "CSettingsForm.h"

#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>

class CColorStaticST;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings dialog: shows the stored settings, lets the user change them and
// on OK writes the settings file. Run it modally; on Accepted the file holds
// the new settings, on Rejected nothing was written.
class CDlgSetting : public QDialog {
    Q_OBJECT

public:
    explicit CDlgSetting(QWidget* parent = nullptr);
    ~CDlgSetting() override;

    // Whether the port can be edited: true only while the server is not
    // listening, since a listening server keeps its port until the next start.
    void SetShowPort(bool show);
    // The size of the monitor the main window is placed on, which bounds the
    // placement fields; the chosen monitor of the screens there are now, unless set.
    void SetMonitorSize(const QSize& size) { m_form.m_monitorSize = size; }

    // Where the dialog goes: 10 pixels in from the lower right corner of the
    // work area, keeping its outer size.
    static QPoint PlacementFor(const QRect& workArea, const QSize& frameSize);

    static QString RestartMessage();
    static QString SaveFailedMessage(const QString& path);
    static QString AutostartFailedMessage(const QString& path);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

    // Everything that waits for the user goes through these, so each can be
    // replaced where no one is there to answer.
    virtual void ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);
    // An invalid colour when the user cancels.
    virtual QColor AskColor();
    // An empty path when the user cancels.
    virtual QString AskFile(const QString& nameFilter, const QString& defaultSuffix);
    // The connections dialog; false when the user cancels.
    virtual bool AskConnections(CDlgConnections::Values& values);

private:
    void BuildControls();
    QWidget* MakeIntegerEdit(QLineEdit*& edit, const char* name, int low, int high);
    QWidget* MakeColorField(CColorStaticST*& swatch, const char* name);
    QPushButton* MakeFileButton(QLineEdit* edit, const char* name, const QString& nameFilter,
                                const QString& defaultSuffix);
    void ShowFooterControls(int mode);
    void ShowPortControls(bool show);
    // The dialog's members and its controls, one way or the other.
    void ReadControls();
    void ShowInControls();
    QLineEdit* EditFor(CSettingsForm::Field field) const;

    CSettingsForm m_form;
    bool m_bShowPort = false;
    // As stored (the settings file, the autostart entry), and as the
    // connections dialog left them; stored on OK only when they differ.
    CDlgConnections::Values m_storedConnections;
    CDlgConnections::Values m_connections;

    QComboBox* m_commandSet = nullptr;
    QLineEdit* m_fontName = nullptr;
    QLineEdit* m_rows = nullptr;
    QLineEdit* m_columns = nullptr;
    CColorStaticST* m_fontBack = nullptr;
    CColorStaticST* m_font = nullptr;
    CColorStaticST* m_displayBack = nullptr;
    CColorStaticST* m_clock = nullptr;
    QLineEdit* m_windowX = nullptr;
    QLineEdit* m_windowY = nullptr;
    QLineEdit* m_windowWidth = nullptr;
    QLineEdit* m_windowHeight = nullptr;
    QCheckBox* m_hidePointer = nullptr;
    QLineEdit* m_hidePointerSeconds = nullptr;
    QCheckBox* m_hideHeader = nullptr;
    QLineEdit* m_headerFile = nullptr;
    QComboBox* m_footerMode = nullptr;
    QLabel* m_footerPathLabel = nullptr;
    QLineEdit* m_footerPath = nullptr;
    QPushButton* m_footerPathButton = nullptr;
    QLabel* m_footerWebPageLabel = nullptr;
    QLineEdit* m_footerWebPage = nullptr;
    QPushButton* m_footerWebPageButton = nullptr;
    QCheckBox* m_saverEnabled = nullptr;
    QLineEdit* m_saverSeconds = nullptr;
    QLineEdit* m_saverFile = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_port = nullptr;
};
