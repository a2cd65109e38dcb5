#pragma once

#include "CConnectionSettings.h"
#include "CWebSettings.h"

#include <QDialog>
#include <QMessageBox>

class QCheckBox;
class QComboBox;
class QLineEdit;

// How Tavero is reached and started: who the TCP server serves, the virtual
// serial port and a real serial port with its line settings, and whether it
// starts with the session. It edits a copy; the settings dialog stores it with the rest on
// OK. Changes of the inputs take effect at the next start.
class CDlgConnections : public QDialog {
    Q_OBJECT

public:
    struct Values {
        CConnectionSettings connections;
        bool autostart = false;
        CWebSettings web;
        bool operator==(const Values& other) const = default;
    };

    explicit CDlgConnections(const Values& values, QWidget* parent = nullptr);

    // The values as accepted.
    const Values& Settings() const { return m_values; }
    static QString NextStartNote();

    void accept() override;

protected:
    virtual void ShowMessage(const QString& text);

private:
    void BuildControls();
    void ShowInControls();

    Values m_values;
    QLineEdit* m_virtualPort = nullptr;
    QComboBox* m_serialPort = nullptr;
    QComboBox* m_speed = nullptr;
    QComboBox* m_dataBits = nullptr;
    QComboBox* m_parity = nullptr;
    QComboBox* m_stopBits = nullptr;
    QComboBox* m_flow = nullptr;
    QCheckBox* m_autostart = nullptr;
    QLineEdit* m_listenAddress = nullptr;
    QLineEdit* m_allowedClients = nullptr;
    QLineEdit* m_webPort = nullptr;
    QCheckBox* m_webInput = nullptr;
};
