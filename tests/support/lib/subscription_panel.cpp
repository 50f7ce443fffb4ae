#include "tests/support/lib/subscription_panel.h"

#include <algorithm>
#include <memory>

namespace orvane_test {

namespace {
constexpr std::size_t kChunkBytes = 64 * 1024;
}

SubscriptionPanel::SubscriptionPanel()
    : server_([this](httplib::Server& server) {
        server.Get(".*",
                   [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
      }) {}

void SubscriptionPanel::answer(const std::string& path, PanelAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<std::string> SubscriptionPanel::targets() const {
  std::vector<std::string> targets;
  for (const RecordedRequest& request : requests()) targets.push_back(request.target);
  return targets;
}

void SubscriptionPanel::serve(const httplib::Request& request, httplib::Response& response) {
  PanelAnswer answer;
  {
    std::lock_guard lock(mutex_);
    const auto found = answers_.find(request.path);
    if (found == answers_.end()) {
      response.status = 404;
      return;
    }
    answer = found->second;
  }
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  if (!answer.chunked) {
    response.set_content(answer.body, "text/plain");
    return;
  }
  auto body = std::make_shared<std::string>(std::move(answer.body));
  response.set_chunked_content_provider("text/plain", [body](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= body->size()) {
      sink.done();
      return true;
    }
    const std::size_t length = std::min(kChunkBytes, body->size() - offset);
    return sink.write(body->data() + offset, length);
  });
}

std::string vless_link_list(std::size_t count) {
  std::string body;
  body.reserve(count * 120);
  for (std::size_t n = 0; n < count; ++n) {
    body += "vless://c2f3e4d5-0000-4000-8000-000000000001@s" + std::to_string(n) +
            ".example:443?security=tls&sni=s.example&type=ws&path=%2Fws#server-" + std::to_string(n) + "\n";
  }
  return body;
}

}  // namespace orvane_test
