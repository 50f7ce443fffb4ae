#include "qt/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "core/base/log.h"
#include "qt/exit_request.h"
#include "qt/page_links.h"

namespace orvane {

MainWindow::MainWindow(const WindowEntry& entry, QWebEngineProfile* profile, QWebChannel* channel,
                       std::function<CloseAction()> decide_close)
    : decide_close_(std::move(decide_close)) {
  setWindowTitle(QString::fromUtf8(entry.title.data(), static_cast<qsizetype>(entry.title.size())));
  const QColor background(QRgb(entry.background_rgb));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(true);
  setMinimumSize(entry.min_width, entry.min_height);
  resize(entry.width, entry.height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  auto* view = new QWebEngineView(this);
  auto* page = new AppPage(profile, view);
  page->setBackgroundColor(background);
  page->setWebChannel(channel);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  view->setPage(page);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(page, &QWebEnginePage::loadFinished, this, [](bool ok) {
    if (ok) {
      vpn_core::log::target("orvane_lib")->info("страница загружена");
    } else {
      vpn_core::log::target("orvane_lib")->error("страница не загрузилась");
    }
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  view->setUrl(QUrl(QString::fromUtf8(entry.url.data(), static_cast<qsizetype>(entry.url.size()))));
}

void MainWindow::reveal() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (decide_close_() == CloseAction::Hide) {
    event->ignore();
    hide();
    return;
  }
  event->accept();
  request_exit();
}

}  // namespace orvane
