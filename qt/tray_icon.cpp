#include "qt/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/base/log.h"
#include "qt/gui_link.h"
#include "qt/icons.h"

namespace orvane {
namespace {

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// The tooltip on one line, for the diagnostic record.
std::string one_line(const QString& text) {
  std::string line = text.toStdString();
  for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 2)) {
    line.replace(at, 1, "\\n");
  }
  return line;
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::build(Actions actions) {
  QIcon idle(QString::fromLatin1(idle_picture_path));
  QIcon active(QString::fromLatin1(active_picture_path));
  if (idle.availableSizes().isEmpty() || active.availableSizes().isEmpty()) {
    return std::unexpected(std::string("не удалось загрузить значок для трея"));
  }
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(actions), std::move(idle), std::move(active)));
}

TrayIcon::TrayIcon(Actions actions, QIcon idle, QIcon active)
    : actions_(std::move(actions)),
      idle_(std::move(idle)),
      active_(std::move(active)),
      menu_(std::make_unique<QMenu>()),
      link_(std::make_shared<GuiLink>(this)) {
  const TrayView start = initial_tray_view();
  QAction* open = menu_->addAction(QStringLiteral("Открыть Orvane"));
  menu_->addSeparator();
  server_ = menu_->addAction(text_of(start.server_text));
  server_->setEnabled(false);  // it only names the server
  toggle_ = menu_->addAction(text_of(start.toggle_text));
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("Выйти"));
  QObject::connect(open, &QAction::triggered, this, [this] { actions_.open(); });
  QObject::connect(toggle_, &QAction::triggered, this, [this] { actions_.toggle(); });
  QObject::connect(quit, &QAction::triggered, this, [this] { actions_.quit(); });

  icon_ = new QSystemTrayIcon(idle_, this);
  icon_->setToolTip(text_of(start.tooltip));
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) actions_.open();
  });
  icon_->show();
  vpn_core::log::target("orvane_lib")
      ->info("значок в трее показан available={}", QSystemTrayIcon::isSystemTrayAvailable());
}

TrayIcon::~TrayIcon() {
  link_->clear();
  // The icon refers to the menu: it goes first.
  delete icon_;
}

void TrayIcon::show_view(const TrayView& view) {
  icon_->setToolTip(text_of(view.tooltip));
  icon_->setIcon(view.picture == TrayPicture::Active ? active_ : idle_);
  toggle_->setText(text_of(view.toggle_text));
  toggle_->setEnabled(view.toggle_enabled);
  server_->setText(text_of(view.server_text));
  vpn_core::log::target("orvane_lib")->debug("трей обновлён tooltip=\"{}\"", one_line(icon_->toolTip()));
}

std::function<void(const TrayView&)> TrayIcon::view_sink() {
  return [link = link_, self = this](const TrayView& view) { link->post([self, view] { self->show_view(view); }); };
}

}  // namespace orvane
