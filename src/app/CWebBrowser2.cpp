#include "CWebBrowser2.h"

#include "HeapTrim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <unistd.h>

// Exported by Qt's GUI library without a public header; the web engine sets
// the same context when it is loaded before the application starts.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

QOpenGLContext* g_shareContext = nullptr;

void DeleteShareContext() {
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The engine draws through OpenGL contexts that must share with one global
// context. Set up at start, that costs every run tens of megabytes for a view
// most never show, so it is set up here, before the engine is loaded.
void ShareOpenGLContexts() {
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    g_shareContext = context;
    qAddPostRoutine(DeleteShareContext);
    qt_gl_set_global_share_context(context);
}

} // namespace

CWebBrowser2::~CWebBrowser2() {
    // The view belongs to its parent widget; the module stays loaded until exit.
}

QString CWebBrowser2::ModulePath() {
    if (const char* path = std::getenv("TAVERO_WEBVIEW_MODULE"))
        return QString::fromLocal8Bit(path);
    // Beside the program in the build tree; in lib/tavero/modules once installed.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/libtavero_webview.so");
    const QString installed =
        QDir::cleanPath(folder + QStringLiteral("/../lib/tavero/modules/libtavero_webview.so"));
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

bool CWebBrowser2::IsShowable(const QString& address) {
    // Resolved as the view resolves it. The engine lists a folder to the
    // customer, and it blocks on a pipe that nobody writes, even at exit.
    const QUrl url = QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
    if (!url.isLocalFile())
        return true;
    const QFileInfo file(url.toLocalFile());
    return !file.exists() || file.isFile();
}

bool CWebBrowser2::Create(const QString& name, QWidget* parent) {
    if (IsCreated())
        return true;
    // The engine's sandbox refuses to run as root; only then is it switched off.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine's zygote processes, started with it, would stay for the rest
    // of the run after the last page has gone. Only the sandbox needs them;
    // without it each renderer is started directly and ends with its page.
    // Read once, when the engine starts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QList<QByteArray> given = flags.split(' ');
    const bool sandboxOff =
        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || given.contains("--no-sandbox");
    if (sandboxOff && !given.contains("--no-zygote")) {
        flags += flags.isEmpty() ? "--no-zygote" : " --no-zygote";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    ShareOpenGLContexts();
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

void CWebBrowser2::Destroy() {
    // The page and its profile are the view's children and go with it.
    const bool had = !m_view.isNull();
    delete m_view.data();
    m_address.clear();
    // The page's engine work leaves tens of megabytes free in the heap, kept
    // at a new level after every saver unless handed back. The engine
    // finishes tearing the page down on its own time.
    if (had && QCoreApplication::instance())
        QTimer::singleShot(2000, QCoreApplication::instance(),
                           [] { QThreadPool::globalInstance()->start([] { ReturnFreeHeap(); }); });
}

void CWebBrowser2::Navigate(const QString& address) {
    if (!IsCreated())
        return;
    const QString shown = IsShowable(address) ? address : QString();
    m_address = shown.isEmpty() ? QStringLiteral("about:blank") : shown;
    m_navigate(m_view, &shown);
}

void CWebBrowser2::MoveWindow(const QRect& rect) {
    if (IsCreated())
        m_view->setGeometry(rect);
}
