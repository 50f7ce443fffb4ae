#pragma once
// The web page of the main window: it stays on its own scheme. Links elsewhere, followed or opened as new
// windows, go to the system's default program when the address is one the page may open, and nowhere otherwise.

#include <QWebEnginePage>

namespace orvane {

// Hands an address to the system's default program if it may be opened; true when it was handed on.
bool open_externally(const QUrl& url);

class AppPage : public QWebEnginePage {
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace orvane
