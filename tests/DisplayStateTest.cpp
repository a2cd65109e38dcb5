// The display's state as programs read it (/display.json, tavero-render
// --json): rows, cursor, the whole display's brightness and reverse, and the
// cells that blink or are hidden now.

#include "DisplayState.h"
#include "CDisplaySurface.h"
#include "CPD.h"
#include "EmulationFactory.h"
#include "EventLoopWait.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class DisplayStateTest : public ::testing::Test {
protected:
    void Build(int commandSet) {
        TearDown();
        pd = CreateEmulation(commandSet);
        pd->SetRows(2);
        pd->SetColumns(4);
        surface.SetPD(pd.get());
        surface.Resize(200, 110);
        pd->SetDisplayWindow(&surface);
        ASSERT_TRUE(pd->LayoutCells(true, true));
        // A phase far longer than the test: the worker hides once, then
        // waits, so that each phase is the one the test sets.
        pd->BlinkThread().SetPeriod(600000);
    }
    void TearDown() override {
        if (!pd)
            return;
        pd->StopWorkers();
        pd->SetDisplayWindow(nullptr);
        surface.SetPD(nullptr);
        pd.reset();
    }
    void Send(const std::string& bytes) {
        pd->ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<int>(bytes.size()));
    }
    std::string State() const {
        return QJsonDocument(DisplayState(*pd)).toJson(QJsonDocument::Compact).toStdString();
    }
    QJsonArray Cells() const { return DisplayState(*pd).value(QStringLiteral("cells")).toArray(); }

    CDisplaySurface surface;
    std::unique_ptr<CPD> pd;
};

TEST_F(DisplayStateTest, BlinkingCellIsNamedInBothPhasesAndItsRowKeepsItsCharacter) {
    Build(3); // UTC1100 enhanced: blinking by attribute
    // Upper row "AB", B blinking.
    Send("\x1B\x75\x41"
         "A\x0F"
         "B\x0E\r");
    ASSERT_TRUE(WaitFor(
        [&] { return Cells().size() == 1 && !Cells()[0][QStringLiteral("shown")].toBool(); }));
    EXPECT_EQ(State(), R"({"brightness":100,"cells":[{"blinking":true,"cell":1,"column":1,"row":0,)"
                       R"("shown":false}],"cursor":0,"cursorShown":false,"reverse":false,)"
                       R"("rows":["|AB  |","|    |"]})");
    pd->SetBlinkPhase(false);
    EXPECT_EQ(State(), R"({"brightness":100,"cells":[{"blinking":true,"cell":1,"column":1,"row":0,)"
                       R"("shown":true}],"cursor":0,"cursorShown":false,"reverse":false,)"
                       R"("rows":["|AB  |","|    |"]})");
}

TEST_F(DisplayStateTest, WholeDisplayAttributesAndABlankedDisplay) {
    Build(0); // native: the whole display blinks
    Send("\x14OK\x1B\x04\x05\x08");
    ASSERT_TRUE(WaitFor([&] { return Cells().size() == 8; }));
    for (const QJsonValue& cell : Cells())
        EXPECT_TRUE(cell[QStringLiteral("blinking")].toBool());
    Send("\x1B\x04\x05\x12");
    EXPECT_EQ(State(), R"({"brightness":100,"cells":[],"cursor":2,"cursorShown":false,)"
                       R"("reverse":false,"rows":["|OK  |","|    |"]})");

    Build(1); // Epson: brightness, reverse, and a display blanked without blinking
    Send("\x1F\x58\x02\x1F\x72\x01"
         "AB\x1F\x45\xFF");
    ASSERT_TRUE(WaitFor([&] { return !pd->IsBlinking(); }));
    const QJsonObject state = DisplayState(*pd);
    EXPECT_EQ(state[QStringLiteral("brightness")].toInt(), 40);
    EXPECT_TRUE(state[QStringLiteral("reverse")].toBool());
    ASSERT_EQ(Cells().size(), 8);
    for (const QJsonValue& cell : Cells()) {
        EXPECT_FALSE(cell[QStringLiteral("blinking")].toBool());
        EXPECT_FALSE(cell[QStringLiteral("shown")].toBool());
    }
    EXPECT_EQ(state[QStringLiteral("rows")].toArray().first().toString(), QStringLiteral("|AB  |"));
}

} // namespace
