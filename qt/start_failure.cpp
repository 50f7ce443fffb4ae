#include "qt/start_failure.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>

#include "core/base/log.h"
#include "desktop/identity.h"

namespace orvane {

int report_start_failure(std::string_view text) {
  vpn_core::log::target("orvane_lib")->error("запуск не удался err={}", text);
  std::fprintf(stderr, "Orvane: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  const QString platform = QGuiApplication::platformName();
  if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
    QMessageBox::critical(nullptr, QString::fromUtf8(product_name.data(), product_name.size()),
                          QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  return 1;
}

}  // namespace orvane
