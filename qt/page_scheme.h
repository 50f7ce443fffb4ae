#pragma once
// The page's own scheme, orvane://app/...: registered before the QApplication exists, and answered by
// PageSchemeHandler from the embedded table, or from the large answers that the page fetches by their token.

#include <QWebEngineUrlSchemeHandler>
#include <memory>

#include "desktop/page/assets/page_server.h"
#include "desktop/page/bridge/large_answers.h"

namespace orvane {

inline constexpr char page_scheme[] = "orvane";
inline constexpr char page_host[] = "app";

// Must run before the QApplication is created, or the web view ignores the scheme's flags.
void register_page_scheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  PageSchemeHandler(std::shared_ptr<LargeAnswers> large_answers, QObject* parent = nullptr);
  // Runs on the GUI thread; the web engine reads the body it is given on its own network thread.
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serve_large_answer(QWebEngineUrlRequestJob* job, std::string_view token);

  PageServer server_;
  std::shared_ptr<LargeAnswers> large_answers_;
};

}  // namespace orvane
