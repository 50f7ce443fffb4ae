/*
 * Makes one blocking request through a proxy with libcurl and returns the status and body, or the
 * reason it failed. While the transfer runs, libcurl hands each piece of the body to keep_body,
 * which appends it to the result.
 */
#include "tests/support/lib/proxy_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace orvane_test {
namespace {

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

}  // namespace

ProxyFetch fetch_through_proxy(const std::string& proxy_url, const std::string& url, std::chrono::milliseconds limit) {
  ProxyFetch result;
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) {
    result.error = "curl_easy_init failed";
    return result;
  }
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy_url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &result.body);
  const CURLcode code = curl_easy_perform(easy.get());
  // Only a failed transfer ends here: a 404 answer is still CURLE_OK and returns with `ok` set and
  // its status.
  if (code != CURLE_OK) {
    // libcurl may leave the buffer empty, and then the code's general text is used.
    result.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return result;
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  result.ok = true;
  return result;
}

// With socks5h the proxy resolves the host name; plain socks5 would resolve it in this process.
std::string socks5h_proxy_url(unsigned port) { return "socks5h://127.0.0.1:" + std::to_string(port); }
std::string http_proxy_url(unsigned port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace orvane_test
