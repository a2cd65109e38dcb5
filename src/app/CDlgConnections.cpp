/*
 * Edits the connection settings, the web server's settings and the autostart choice in a single
 * dialog. The constructor copies the given values, BuildControls creates the widgets and
 * ShowInControls then fills them, an order that matters because filling needs the widgets. On OK,
 * accept reads the fields back and checks them one after another; the first bad one gets a message
 * and the focus, and the dialog stays open. Only when all checks pass does it replace m_values and
 * close, so Cancel leaves the values as they were given. Putting the values to use is left to the
 * caller.
 */
#include "CDlgConnections.h"

#include "CAccessRules.h"
#include "CRuntimeFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPathEditWidth = 260;

// Finds tabs, line breaks and the like inside a path; a plain space is 0x20 and passes. Trimming
// removes them at the ends only, so those in the middle are caught here.
bool HasControlCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QComboBox* List(const char* name, const QStringList& items) {
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->addItems(items);
    return list;
}

} // namespace

CDlgConnections::CDlgConnections(const Values& values, QWidget* parent)
    : QDialog(parent), m_values(values) {
    setWindowTitle(QStringLiteral("Connections"));
    setWindowIcon(QIcon(QStringLiteral(":/settings.png")));
    BuildControls();
    ShowInControls();
}

QString CDlgConnections::NextStartNote() {
    return QStringLiteral("Changes take effect the next time Tavero starts.");
}

void CDlgConnections::BuildControls() {
    // The controls are created without a parent. They become children of the dialog, which then
    // deletes them, when the form is added to the main layout at the end.
    auto* form = new QFormLayout;

    m_listenAddress = new QLineEdit;
    m_listenAddress->setObjectName("listenAddress");
    m_listenAddress->setPlaceholderText(QStringLiteral("every address of this machine"));
    m_listenAddress->setToolTip(QStringLiteral(
        "The address the TCP server listens on: 127.0.0.1 keeps the display to this machine."));
    form->addRow(QStringLiteral("TCP listens on:"), m_listenAddress);
    m_allowedClients = new QLineEdit;
    m_allowedClients->setObjectName("allowedClients");
    m_allowedClients->setPlaceholderText(QStringLiteral("anyone"));
    m_allowedClients->setToolTip(QStringLiteral(
        "The only TCP clients served: addresses and networks, for example 192.168.1.20, "
        "10.0.0.0/8."));
    form->addRow(QStringLiteral("Allowed clients:"), m_allowedClients);

    m_virtualPort = new QLineEdit;
    m_virtualPort->setObjectName("virtualPort");
    m_virtualPort->setPlaceholderText(QStringLiteral("none"));
    m_virtualPort->setMinimumWidth(kPathEditWidth);
    m_virtualPort->setToolTip(
        QStringLiteral("A link at this path leads to Tavero's own serial port; a point-of-sale "
                       "program on this machine opens it as its serial display, for example %1.")
            .arg(CRuntimeFolder::SuggestedVirtualPort()));
    form->addRow(QStringLiteral("Virtual serial port:"), m_virtualPort);

    // The ports the system reports, and room to type any other device.
    m_serialPort = new QComboBox;
    m_serialPort->setObjectName("serialPort");
    m_serialPort->setEditable(true);
    // Typed text stays in the edit field without becoming an entry of the list; accept reads it
    // through currentText.
    m_serialPort->setInsertPolicy(QComboBox::NoInsert);
    m_serialPort->setMinimumWidth(kPathEditWidth);
    m_serialPort->lineEdit()->setPlaceholderText(QStringLiteral("none"));
    // The empty entry is how the operator gets back to no serial port after choosing one.
    m_serialPort->addItem(QString());
    // The ports are read once, while the dialog is built, so a device plugged in later has to be
    // typed or the dialog opened again.
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        m_serialPort->addItem(port.systemLocation());
        // The description goes into the tool tip and not into the entry, because accept takes the
        // entry's text as the device path.
        m_serialPort->setItemData(m_serialPort->count() - 1, port.description(), Qt::ToolTipRole);
    }
    form->addRow(QStringLiteral("Serial port:"), m_serialPort);

    QStringList speeds;
    // The entries have to be bare numbers: ShowInControls finds the current speed by its text, and
    // accept converts the text back with toInt. The same holds for the data bits and the stop
    // bits.
    for (int speed : SerialLine::kSpeeds)
        speeds << QString::number(speed);
    m_speed = List("serialSpeed", speeds);
    form->addRow(QStringLiteral("Speed:"), m_speed);
    m_dataBits = List("serialDataBits", {"7", "8"});
    form->addRow(QStringLiteral("Data bits:"), m_dataBits);
    // The position carries the meaning here: ShowInControls and accept both take 0 as none, 1 as
    // even and 2 as odd, so a change of order has to be made in all three places.
    m_parity = List("serialParity", {"None", "Even", "Odd"});
    form->addRow(QStringLiteral("Parity:"), m_parity);
    m_stopBits = List("serialStopBits", {"1", "2"});
    form->addRow(QStringLiteral("Stop bits:"), m_stopBits);
    // The entries must stay in the order of SerialLine::Flow, since the index is cast to that type
    // and back.
    m_flow = List("serialFlowControl", {"None", "RTS/CTS", "XON/XOFF"});
    form->addRow(QStringLiteral("Flow control:"), m_flow);

    // The web server's rows come last, so every other control keeps its place.
    m_webPort = new QLineEdit;
    m_webPort->setObjectName("webPort");
    m_webPort->setPlaceholderText(QStringLiteral("off"));
    m_webPort->setToolTip(QStringLiteral(
        "Browsers on the network show the display at http://<this machine>:<port>/, for "
        "example with port 8080. It listens on the TCP server's address and serves only its "
        "allowed clients."));
    form->addRow(QStringLiteral("Web port:"), m_webPort);
    m_webInput = new QCheckBox(QStringLiteral("Web pages may send the display's bytes"));
    m_webInput->setObjectName("webInput");
    m_webInput->setToolTip(QStringLiteral(
        "A browser-based point-of-sale program sends its bytes to /input on the web port. "
        "Pages of other sites only from the origins listed in the settings file."));
    form->addRow(QString(), m_webInput);

    auto* note = new QLabel(NextStartNote());
    note->setObjectName("note");

    m_autostart = new QCheckBox(QStringLiteral("Start Tavero when I log in"));
    m_autostart->setObjectName("autostart");

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName("cancel");
    connect(ok, &QPushButton::clicked, this, &CDlgConnections::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgConnections::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(note);
    main->addWidget(m_autostart);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// The port box is editable and takes whatever text is stored. The other lists are not:
// setCurrentText selects an entry that matches and otherwise changes nothing, so a value that is
// not listed leaves the first entry showing.
void CDlgConnections::ShowInControls() {
    const SerialLine& line = m_values.connections.m_serial;
    m_virtualPort->setText(m_values.connections.m_strVirtualPort);
    m_serialPort->setCurrentText(line.device);
    m_speed->setCurrentText(QString::number(line.speed));
    m_dataBits->setCurrentText(QString::number(line.dataBits));
    // Any letter other than E and O shows as None.
    m_parity->setCurrentIndex(line.parity == 'E' ? 1 : line.parity == 'O' ? 2 : 0);
    m_stopBits->setCurrentText(QString::number(line.stopBits));
    m_flow->setCurrentIndex(static_cast<int>(line.flow));
    m_autostart->setChecked(m_values.autostart);
    m_listenAddress->setText(m_values.connections.m_strListenAddress);
    m_allowedClients->setText(m_values.connections.m_strAllowedClients);
    // Port 0 means off and is shown as an empty field, where the placeholder says so.
    m_webPort->setText(m_values.web.m_nPort > 0 ? QString::number(m_values.web.m_nPort)
                                                : QString());
    m_webInput->setChecked(m_values.web.m_bInput);
}

void CDlgConnections::accept() {
    // Trimmed before the checks, so the text that is checked is also the text that is stored.
    const QString link = m_virtualPort->text().trimmed();
    const QString device = m_serialPort->currentText().trimmed();
    // A relative path would depend on the folder Tavero happens to start in.
    if (!link.isEmpty() && (!link.startsWith(QLatin1Char('/')) || HasControlCharacters(link))) {
        ShowMessage(QStringLiteral("Enter the virtual serial port as a full path, for example "
                                   "%1, or leave it empty.")
                        .arg(CRuntimeFolder::SuggestedVirtualPort()));
        m_virtualPort->setFocus();
        return;
    }
    if (HasControlCharacters(device)) {
        ShowMessage(QStringLiteral("Enter the serial port as a device path, for example "
                                   "/dev/ttyUSB0, or leave it empty."));
        m_serialPort->setFocus();
        return;
    }
    // The parsed address is only a by-product of the check and is dropped, as are the networks
    // below. The settings keep the text the operator typed, without the blanks around it.
    QHostAddress address;
    if (auto error = CAccessRules::ParseListenAddress(m_listenAddress->text(), address)) {
        ShowMessage(QStringLiteral("The TCP server's address: %1.").arg(*error));
        m_listenAddress->setFocus();
        return;
    }
    std::vector<CAccessRules::Network> networks;
    if (auto error = CAccessRules::ParseAllowed(m_allowedClients->text(), networks)) {
        ShowMessage(QStringLiteral("The allowed clients: %1.").arg(*error));
        m_allowedClients->setFocus();
        return;
    }
    // Starts from the current web settings so that whatever the dialog has no control for is
    // carried over. ParsePort writes into this copy, so a rejected port does not touch m_values.
    CWebSettings web = m_values.web;
    if (auto error = CWebSettings::ParsePort(m_webPort->text(), web.m_nPort)) {
        ShowMessage(QStringLiteral("The web port: %1.").arg(*error));
        m_webPort->setFocus();
        return;
    }
    web.m_bInput = m_webInput->isChecked();
    CConnectionSettings settings;
    settings.m_strListenAddress = m_listenAddress->text().trimmed();
    settings.m_strAllowedClients = m_allowedClients->text().trimmed();
    settings.m_strVirtualPort = link;
    SerialLine& line = settings.m_serial;
    line.device = device;
    line.speed = m_speed->currentText().toInt();
    line.dataBits = m_dataBits->currentText().toInt();
    // The index is -1 when a list has no selection, which would read in front of the string;
    // clamped to 0 it gives N. Index 1 gives E and index 2 gives O.
    line.parity = "NEO"[std::clamp(m_parity->currentIndex(), 0, 2)];
    line.stopBits = m_stopBits->currentText().toInt();
    line.flow = static_cast<SerialLine::Flow>(std::clamp(m_flow->currentIndex(), 0, 2));
    // Set before the base class closes the dialog, so code that reacts to the accepted signal
    // already finds the new values.
    m_values = {settings, m_autostart->isChecked(), web};
    QDialog::accept();
}

// Does not return until the message is dismissed, so the focus that accept sets afterwards lands
// on the field to correct.
void CDlgConnections::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavero"), text, QMessageBox::Ok, this);
    box.exec();
}
