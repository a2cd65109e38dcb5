#include "CWebBrowser2.h"

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

CWebBrowser2::~CWebBrowser2() {
    // The view belongs to its parent widget; the module stays loaded until exit.
}

QString CWebBrowser2::ModulePath() {
    if (const char* path = std::getenv("TAVERO_WEBVIEW_MODULE"))
        return QString::fromLocal8Bit(path);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libtavero_webview.so");
}

bool CWebBrowser2::Create(const QString& name, QWidget* parent) {
    if (IsCreated())
        return true;
    // The engine's sandbox refuses to run as root; only then is it switched off.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    m_module.setFileName(ModulePath());
    using CreateFn = QWidget* (*)(QWidget*);
    const auto create = reinterpret_cast<CreateFn>(m_module.resolve("TaveroCreateWebView"));
    m_navigate = reinterpret_cast<NavigateFn>(m_module.resolve("TaveroNavigate"));
    if (!create || !m_navigate)
        return false;
    m_view = create(parent);
    if (!m_view)
        return false;
    m_view->setObjectName(name);
    m_view->setGeometry(0, 0, 0, 0);
    m_view->show();
    return true;
}

void CWebBrowser2::Navigate(const QString& address) {
    if (!IsCreated())
        return;
    m_address = address.isEmpty() ? QStringLiteral("about:blank") : address;
    m_navigate(m_view, &address);
}

void CWebBrowser2::MoveWindow(const QRect& rect) {
    if (IsCreated())
        m_view->setGeometry(rect);
}
