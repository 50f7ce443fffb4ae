#include "core/app/readiness.h"

#include <future>

namespace vpn_core {

OrderedJson readiness_to_json(const Readiness& readiness) {
  OrderedJson out = OrderedJson::object();
  out["xray"] = core_info_json(readiness.xray);
  out["singbox"] = core_info_json(readiness.singbox);
  out["elevated"] = readiness.elevated;
  out["binDir"] = readiness.bin_dir;
  return out;
}

Readiness get_readiness(const App& app, const std::function<bool()>& is_elevated) {
  auto singbox = std::async(std::launch::async, probe_core_version, CoreKind::SingBox, singbox_exe_path(app.data_dir),
                            app.version_probe_limit);
  Readiness readiness;
  readiness.xray = probe_core_version(CoreKind::Xray, xray_exe_path(app.data_dir), app.version_probe_limit);
  readiness.singbox = singbox.get();
  readiness.elevated = is_elevated();
  readiness.bin_dir = path_text(core_bin_dir(app.data_dir));
  return readiness;
}

}  // namespace vpn_core
