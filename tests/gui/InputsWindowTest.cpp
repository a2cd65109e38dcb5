// The main window with inputs beside the TCP server: what the operator is
// told when one cannot work, and that their bytes take the TCP bytes' road.

#include "../NullModem.h"
#include "CConfiguration.h"
#include "CPD.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CTrayNot.h"
#include "CVirtualPort.h"
#include "GuiWait.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class InputsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        CPDProperties props;
        props.SetPort(probe.serverPort());
        props.SetFooterMode(0);
        ASSERT_TRUE(props.Save());
    }
    void TearDown() override {
        m_window.reset();
        CConfiguration::SetPathOverride(m_previous);
    }

    void StartWindow(const CConnectionSettings& connections) {
        m_window = std::make_unique<CPDDlg>();
        m_window->SetConnections(connections);
        m_window->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
    }

    QString Tip() const { return m_window->GetTray()->GetIcon().toolTip(); }

    QTemporaryDir m_dir;
    QString m_previous;
    std::unique_ptr<CPDDlg> m_window;
};

TEST_F(InputsWindow, InputsThatCannotWorkAreNamedInTheTipAndTheDisplayRunsOn) {
    const QString taken = m_dir.filePath("receipt.txt");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    CConnectionSettings connections;
    connections.m_strVirtualPort = taken;
    connections.m_serial.device = UniqueDevice(m_dir, "ttyUSB7");
    StartWindow(connections);

    EXPECT_EQ(m_window->GetVirtualPort(), nullptr);
    const QStringList problems = m_window->InputProblems();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0], "the virtual serial port is off: " + taken +
                               " is a file, which is left untouched; remove it or choose another "
                               "path for the port");
    EXPECT_EQ(problems[1], "serial port " + connections.m_serial.device +
                               " not found; trying again every 2 seconds");
    // The tip names each problem without its advice, as far as a tip goes.
    const QString tip = "VNT TVR\nthe virtual serial port is off: " + taken +
                        " is a file, which is left untouched\nserial port " +
                        connections.m_serial.device + " not found";
    EXPECT_EQ(Tip(), tip.left(CTrayNot::kMaxTipLength));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");

    // The device comes: the tip says nothing more about it.
    NullModem cable(connections.m_serial.device, UniqueDevice(m_dir, "ttyTill"));
    ASSERT_TRUE(cable.Plug());
    EXPECT_TRUE(WaitFor([&] { return m_window->InputProblems().size() == 1; }, 6000));
    EXPECT_EQ(Tip(), tip.section('\n', 0, 1).left(CTrayNot::kMaxTipLength));
}

TEST_F(InputsWindow, VirtualPortBytesReachTheDisplayAndTheLinkGoesWithTheWindow) {
    CConnectionSettings connections;
    connections.m_strVirtualPort = m_dir.filePath("pole");
    StartWindow(connections);
    ASSERT_NE(m_window->GetVirtualPort(), nullptr);
    EXPECT_EQ(Tip(), "VNT TVR");

    {
        Writer writer(connections.m_strVirtualPort);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.Write("\x1F"
                                 "PAID"));
    }
    ASSERT_TRUE(WaitFor([&] { return m_window->GetPD()->GetCellText(3) == "D"; }));

    m_window.reset();
    EXPECT_FALSE(QFileInfo(connections.m_strVirtualPort).isSymLink());
}

} // namespace
