#pragma once
// The tray icon and its menu ("Открыть Orvane", the server line, the toggle, "Выйти"). It shows the TrayView the
// desktop logic works out; a left click opens the window, a right click the menu.

#include <QIcon>
#include <QObject>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "desktop/tray/tray_view.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvane {

class GuiLink;

class TrayIcon : public QObject {
 public:
  struct Actions {
    std::function<void()> open;
    std::function<void()> toggle;
    std::function<void()> quit;
  };

  // Fails when a picture cannot be loaded from the program's resources.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> build(Actions actions);
  ~TrayIcon() override;

  // On the GUI thread.
  void show_view(const TrayView& view);
  // From any thread: the view is shown on the GUI thread's next turn.
  std::function<void(const TrayView&)> view_sink();

 private:
  TrayIcon(Actions actions, QIcon idle, QIcon active);

  Actions actions_;
  QIcon idle_;
  QIcon active_;
  std::unique_ptr<QMenu> menu_;
  QAction* server_ = nullptr;
  QAction* toggle_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  std::shared_ptr<GuiLink> link_;
};

}  // namespace orvane
