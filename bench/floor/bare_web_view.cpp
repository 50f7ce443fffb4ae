// The floor the application's launch and memory are compared with: one web view at the main window's size, with
// the shell's own engine switches and page rendering, on a tiny page. Prints "loadFinished <ms since the epoch>"
// once the page has loaded.

#include <QApplication>
#include <QDateTime>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

#include "qt/page_rendering.h"
#include "qt/web_engine_arguments.h"

int main(int argc, char** argv) {
  orvane::SoftwarePageRendering rendering;
  orvane::WebEngineArguments engine_arguments(argc, argv);
  QApplication application(engine_arguments.argc(), engine_arguments.argv());
  rendering.application_created();

  QWebEngineProfile profile;  // off the record, as the shell's
  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  page->setBackgroundColor(QColor(0x0c, 0x12, 0x15));
  view.setPage(page);
  view.resize(1120, 740);
  QObject::connect(page, &QWebEnginePage::loadFinished, [](bool ok) {
    std::printf("loadFinished %lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                ok ? "ok" : "failed");
    std::fflush(stdout);
  });
  page->setHtml(
      QStringLiteral("<!doctype html><html lang=\"ru\"><body style=\"background:#0c1215;color:#eef5f4\">"
                     "<p>Orvane</p></body></html>"));
  view.show();
  return QApplication::exec();
}
