#pragma once

#include "CConnectionSettings.h"

#include <QDialog>
#include <QMessageBox>

class QComboBox;
class QLineEdit;

// The inputs beside the TCP server: the virtual serial port and a real
// serial port with its line settings. It edits a copy; the settings dialog
// stores it with the rest on OK. Changes take effect at the next start.
class CDlgConnections : public QDialog {
    Q_OBJECT

public:
    explicit CDlgConnections(const CConnectionSettings& settings, QWidget* parent = nullptr);

    // The values as accepted.
    const CConnectionSettings& Settings() const { return m_settings; }
    static QString NextStartNote();

    void accept() override;

protected:
    virtual void ShowMessage(const QString& text);

private:
    void BuildControls();
    void ShowInControls();

    CConnectionSettings m_settings;
    QLineEdit* m_virtualPort = nullptr;
    QComboBox* m_serialPort = nullptr;
    QComboBox* m_speed = nullptr;
    QComboBox* m_dataBits = nullptr;
    QComboBox* m_parity = nullptr;
    QComboBox* m_stopBits = nullptr;
    QComboBox* m_flow = nullptr;
};
