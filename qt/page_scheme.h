#pragma once
// The page's own scheme, orvane://app/...: registered before the QApplication exists, and answered from the
// embedded table by PageSchemeHandler.

#include <QWebEngineUrlSchemeHandler>

#include "desktop/page/page_server.h"

namespace orvane {

inline constexpr char page_scheme[] = "orvane";
inline constexpr char page_host[] = "app";

// Must run before the QApplication is created, or the web view ignores the scheme's flags.
void register_page_scheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit PageSchemeHandler(QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  PageServer server_;
};

}  // namespace orvane
