#include "qt/page_links.h"

#include <QDesktopServices>

#include "core/base/log.h"
#include "desktop/page/external_links.h"
#include "qt/page_scheme.h"

namespace orvane {
namespace {

// A page that exists only to learn where a new window would go: its first navigation is handed to the opener,
// then it goes away. The new window itself never appears.
class NewWindowCatcher : public QWebEnginePage {
 public:
  NewWindowCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    open_externally(url);
    deleteLater();
    return false;
  }
};

}  // namespace

bool open_externally(const QUrl& url) {
  const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
  if (!may_open_externally(address)) {
    vpn_core::log::target("orvane_lib")
        ->warn("адрес не открыт: схема не разрешена scheme={}", url.scheme().toStdString());
    return false;
  }
  return QDesktopServices::openUrl(url);
}

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  if (url.scheme() == QLatin1String(page_scheme)) return true;
  if (isMainFrame) open_externally(url);
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return new NewWindowCatcher(profile(), this); }

}  // namespace orvane
