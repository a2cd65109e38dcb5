#pragma once

#include "Rect.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

class CHyperLink;

// The About box: names the product and its maker and links to the program's
// documentation. It opens at the lower right of the first monitor, near the
// notification area the operator opened it from.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // Pass the main window as the parent so the box stays above it when both
    // share a monitor.
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    CHyperLink* GetLink() const { return m_link; }

    // Where the box goes on a monitor, keeping clear of a task bar at the
    // bottom: its window's top-left corner.
    static QPoint PlaceAt(const Rect& monitor, int width, int height);
    // The README beside the program, or in the folder above it (a build
    // folder inside the source tree); beside the program when neither exists.
    static QString DocumentationPath(const QString& programDir);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Layout in dialog units: quarters of the font's average character width
    // and eighths of its height.
    QRect DialogUnits(int x, int y, int width, int height) const;

    CHyperLink* m_link;
};
