// The embedded web view, built as a module that the program loads only when
// a page is first shown, so a program that never shows one never loads the
// web engine.

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

extern "C" Q_DECL_EXPORT QWidget* TaveroCreateWebView(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    // A profile without a name keeps nothing on disk: no cache, cookies or
    // storage of the pages shown is left in the user's folders. It goes
    // after the page that uses it.
    auto* profile = new QWebEngineProfile;
    auto* page = new QWebEnginePage(profile, view);
    profile->setParent(page);
    view->setPage(page);
    return view;
}

// A local path or an address, as given; an empty one shows an empty page.
extern "C" Q_DECL_EXPORT void TaveroNavigate(QWidget* view, const QString* address) {
    auto* web = qobject_cast<QWebEngineView*>(view);
    if (!web || !address)
        return;
    const QUrl url = address->isEmpty()
                         ? QUrl(QStringLiteral("about:blank"))
                         : QUrl::fromUserInput(*address, QString(), QUrl::AssumeLocalFile);
    web->load(url);
}
