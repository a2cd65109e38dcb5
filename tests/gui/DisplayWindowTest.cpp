/*
 * Checks that bytes given to a CVNTPD come out as pixels of a CPDStatic. The fixture sets up a
 * display of 2 rows by 20 columns, ties it to the widget with SetPD() and shows it. The tests then
 * feed bytes through Send() and look for the yellow font colour in the rectangles from
 * GetCellRect(), waiting in the event loop until it is there.
 */
#include "CPDStatic.h"
#include "CVNTPD.h"
#include "ColorRef.h"
#include "GuiWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One pixel of exactly this colour is enough. The right and bottom edges are not looked at.
bool HasColor(const QImage& image, const Rect& r, const QColor& color) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

class DisplayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        pd.SetRows(2);
        pd.SetColumns(20);
        pd.SetFontColor(0x0000FFFF); // yellow
        pd.SetFontBackColor(0x00400000);
        pd.SetDisplayBackColor(0x00000000);
        widget.resize(466, 110);
        widget.SetPD(&pd);
        widget.show();
        ASSERT_TRUE(WaitFor([&] { return widget.isVisible() && widget.width() == 466; }));
    }

    void Send(const std::string& bytes) {
        pd.ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    }

    // Declared before the widget, so it is destroyed after the widget that was given its address.
    CVNTPD pd;
    CPDStatic widget;
};

TEST_F(DisplayWindow, TextReachesTheScreenWithoutAPaintCall) {
    Send("HELLO");
    const QColor yellow(255, 255, 0);
    ASSERT_TRUE(WaitFor([&] {
        return HasColor(widget.grab().toImage(), pd.GetCellRect(0), yellow) &&
               HasColor(widget.grab().toImage(), pd.GetCellRect(4), yellow);
    }));
    const QImage shot = widget.grab().toImage();
    shot.save(QCoreApplication::applicationDirPath() + "/display-window.png");
    // HELLO fills cells 0 to 4, so cell 5 must hold no text.
    EXPECT_FALSE(HasColor(shot, pd.GetCellRect(5), yellow));
    // The cursor bar under cell 5 is drawn in the font colour.
    const Rect cell = pd.GetCellRect(5);
    // This row is just below the ones HasColor() looks at, which is why the bar did not count
    // above.
    EXPECT_EQ(shot.pixelColor(cell.left + 2, cell.bottom), yellow);
}

TEST_F(DisplayWindow, ResizeLaysTheCellsOutAgain) {
    Send("AB");
    const Rect before = pd.GetCellRect(0);
    widget.resize(932, 220);
    ASSERT_TRUE(WaitFor([&] { return pd.GetCellRect(0).Width() > before.Width(); }));
    EXPECT_EQ(pd.GetCellText(0), "A");
    const QColor yellow(255, 255, 0);
    EXPECT_TRUE(
        WaitFor([&] { return HasColor(widget.grab().toImage(), pd.GetCellRect(1), yellow); }));
}

} // namespace
