#pragma once
// The main window: the web view showing the page, built from the application's window entry. Closing it asks the
// desktop logic whether to hide (close to tray) or to close.

#include <QWidget>
#include <functional>

#include "desktop/window/close_request.h"
#include "desktop/window/window_entry.h"

class QWebEngineProfile;
class QWebChannel;

namespace orvane {

class MainWindow : public QWidget {
 public:
  // decide_close: asked on every close request.
  MainWindow(const WindowEntry& entry, QWebEngineProfile* profile, QWebChannel* channel,
             std::function<CloseAction()> decide_close);

  // Un-minimises, shows and focuses.
  void reveal();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<CloseAction()> decide_close_;
};

}  // namespace orvane
