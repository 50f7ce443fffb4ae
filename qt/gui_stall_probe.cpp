#include "qt/gui_stall_probe.h"

#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <cstdio>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds interval{5};
constexpr std::chrono::milliseconds reported{10};

double milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

}  // namespace

void start_gui_stall_probe_if_asked(QObject* parent) {
  if (qEnvironmentVariable("ORVANE_GUI_STALL_PROBE") != QStringLiteral("1")) return;

  auto* timer = new QTimer(parent);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(interval);
  QObject::connect(timer, &QTimer::timeout, timer, [last = Clock::now()]() mutable {
    const Clock::time_point now = Clock::now();
    if (now - last >= reported) {
      std::fprintf(stderr, "gui-stall %.3f %.3f\n", milliseconds(now.time_since_epoch()), milliseconds(now - last));
      std::fflush(stderr);
    }
    last = now;
  });
  timer->start();
  std::fprintf(stderr, "gui-stall-probe every %lld ms\n", static_cast<long long>(interval.count()));
  std::fflush(stderr);
}

}  // namespace orvane
