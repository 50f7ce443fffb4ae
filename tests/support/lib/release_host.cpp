#include "tests/support/lib/release_host.h"

#include <algorithm>
#include <map>

#include "core/base/json.h"
#include "core/connection/core_digest.h"
#include "tests/support/lib/eventually.h"

namespace orvane_test {

struct ReleaseHost::State {
  struct Listing {
    int status = 200;
    std::string body;
  };
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool stopping = false;
  std::map<std::string, Listing> listings;
  std::map<std::string, HostedAsset> assets;
};

namespace {

char generated_byte(std::uint64_t offset) {
  // Not compressible by accident, cheap, and the same for every offset everywhere.
  std::uint64_t x = offset * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<char>(x >> 7);
}

void fill_generated(std::uint64_t offset, char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = generated_byte(offset + i);
}

}  // namespace

std::string generated_asset_bytes(std::uint64_t size) {
  std::string bytes(size, '\0');
  fill_generated(0, bytes.data(), bytes.size());
  return bytes;
}

HostedAsset HostedAsset::with_digest(std::string name, std::string content) {
  HostedAsset asset;
  asset.name = std::move(name);
  asset.digest = "sha256:" + vpn_core::sha256_hex(std::string_view(content));
  asset.content = std::move(content);
  return asset;
}

ReleaseHost::ReleaseHost() : state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  server_ = std::make_unique<LoopbackServer>([state](httplib::Server& server) {
    // Bodies at the size limits take a while on a loaded machine; the default 5 s per write is too tight.
    server.set_write_timeout(60, 0);
    server.Get(R"(/repos/([^/]+/[^/]+)/releases/latest)",
               [state](const httplib::Request& request, httplib::Response& response) {
                 std::lock_guard lock(state->mutex);
                 const auto found = state->listings.find(request.matches[1]);
                 if (found == state->listings.end()) {
                   response.status = 404;
                   response.set_content(R"({"message":"Not Found"})", "application/json");
                   return;
                 }
                 response.status = found->second.status;
                 response.set_content(found->second.body, "application/json; charset=utf-8");
               });
    server.Get(R"(/redirect/(.+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_redirect("/download/" + std::string(request.matches[1]), 302);
    });
    server.Get(R"(/download/(.+))", [state](const httplib::Request& request, httplib::Response& response) {
      HostedAsset asset;
      {
        std::lock_guard lock(state->mutex);
        const auto found = state->assets.find(request.matches[1]);
        if (found == state->assets.end()) {
          response.status = 404;
          return;
        }
        asset = found->second;
      }
      if (asset.status) {
        response.status = *asset.status;
        response.set_content("no such thing", "text/plain");
        return;
      }
      const std::uint64_t size = asset.body_size();
      auto body = std::make_shared<HostedAsset>(std::move(asset));
      const auto provide = [state, body, size](std::size_t offset, httplib::DataSink& sink) {
        if (body->hold && offset > 0) {
          std::unique_lock lock(state->mutex);
          state->released_cv.wait_for(lock, kEventLimit, [&] { return state->released || state->stopping; });
          if (state->stopping) return false;
        }
        if (body->cut_after && offset >= *body->cut_after) return false;
        if (offset >= size) {
          sink.done();
          return true;
        }
        std::uint64_t end = std::min<std::uint64_t>(offset + 64 * 1024, size);
        if (body->cut_after) end = std::min(end, *body->cut_after);
        const std::size_t length = static_cast<std::size_t>(end - offset);
        if (body->generated_size) {
          std::string chunk(length, '\0');
          fill_generated(offset, chunk.data(), length);
          return sink.write(chunk.data(), length);
        }
        return sink.write(body->content.data() + offset, length);
      };
      if (size == 0 && !body->chunked) {
        response.set_content("", "application/octet-stream");
      } else if (body->chunked) {
        response.set_chunked_content_provider("application/octet-stream", provide);
      } else {
        response.set_content_provider(
            static_cast<std::size_t>(size), "application/octet-stream",
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
      }
    });
  });
}

ReleaseHost::~ReleaseHost() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->released_cv.notify_all();
  server_.reset();
}

std::string ReleaseHost::base_url() const {
  std::string url = server_->url("/");
  if (url.ends_with('/')) url.pop_back();
  return url;
}

std::uint16_t ReleaseHost::port() const { return server_->port(); }

void ReleaseHost::publish(const std::string& repository, const std::string& tag, std::vector<HostedAsset> assets) {
  vpn_core::OrderedJson listing = {{"url", base_url() + "/repos/" + repository + "/releases/1"},
                                   {"tag_name", tag},
                                   {"name", tag},
                                   {"draft", false},
                                   {"assets", vpn_core::OrderedJson::array()}};
  std::lock_guard lock(state_->mutex);
  for (HostedAsset& asset : assets) {
    vpn_core::OrderedJson entry = {{"id", listing["assets"].size() + 1}, {"name", asset.name}};
    entry["size"] = asset.declared_size.value_or(asset.body_size());
    if (asset.digest) entry["digest"] = *asset.digest;
    if (asset.digest_null) entry["digest"] = nullptr;
    entry["content_type"] = "application/zip";
    entry["browser_download_url"] = base_url() + (asset.redirect ? "/redirect/" : "/download/") + asset.name;
    listing["assets"].push_back(entry);
    state_->assets[asset.name] = std::move(asset);
  }
  state_->listings[repository] = {200, vpn_core::to_compact_json(listing)};
}

void ReleaseHost::answer_listing(const std::string& repository, int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->listings[repository] = {status, std::move(body)};
}

void ReleaseHost::release_held() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->released_cv.notify_all();
}

std::vector<RecordedRequest> ReleaseHost::requests() const { return server_->requests(); }

std::vector<RecordedRequest> ReleaseHost::requests_to(const std::string& path_prefix) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : server_->requests()) {
    if (request.target.starts_with(path_prefix)) matching.push_back(std::move(request));
  }
  return matching;
}

}  // namespace orvane_test
