#pragma once

#include <QLibrary>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

// An embedded web view. The web engine is loaded with the first view that is
// created; until then navigating an uncreated view does nothing. A view can
// be destroyed and created again; the engine stays loaded until exit.
class CWebBrowser2 {
public:
    CWebBrowser2() = default;
    ~CWebBrowser2();
    CWebBrowser2(const CWebBrowser2&) = delete;
    CWebBrowser2& operator=(const CWebBrowser2&) = delete;

    // Creates the view as a child of `parent`; false when the engine is not available.
    bool Create(const QString& name, QWidget* parent);
    bool IsCreated() const { return !m_view.isNull(); }
    // Deletes the view with its page; the page's renderer process ends with
    // it. Navigating afterwards does nothing until the view is created again.
    void Destroy();
    void Navigate(const QString& address);
    void MoveWindow(const QRect& rect);
    QWidget* GetWindow() const { return m_view.data(); }
    // The address last navigated to ("about:blank" for an empty one).
    const QString& GetAddress() const { return m_address; }

    // Where the web engine module is looked for; beside the program by default.
    static QString ModulePath();
    // False for a local path, or file: address, that exists but is no regular
    // file (a folder, a pipe, a socket, a device): the view is never handed
    // one and shows an empty page instead, as for an empty address.
    static bool IsShowable(const QString& address);

private:
    QLibrary m_module;
    QPointer<QWidget> m_view;
    QString m_address;
    using NavigateFn = void (*)(QWidget*, const QString*);
    NavigateFn m_navigate = nullptr;
};
