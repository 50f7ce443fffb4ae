#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/support/lib/eventually.h"
#include "tests/support/lib/helper_failure.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/tcp_ports.h"
#include "tests/support/lib/test_tls.h"

namespace vpn_core {
namespace {

using namespace std::chrono_literals;
using orvane_test::LoopbackServer;

// How long a stalling handler would wait if the client did not give up first (it answers when its server stops).
constexpr auto kStall = orvane_test::kEventLimit;

HttpClient make_client(HttpClientOptions options = {}) {
  auto client = build_http_client(std::move(options));
  if (!client) orvane_test::helper_failed("no HTTP client: " + client.error().message());
  return std::move(*client);
}

std::string network_text(HttpError error) {
  const CoreError described = describe_http_error(std::move(error));
  const auto* network = described.get_if<errors::Network>();
  return network ? network->text : "not a Network error";
}

HttpClientOptions proxied(std::uint16_t port) {
  HttpClientOptions options;
  options.proxy_port = port;
  return options;
}

HttpClientOptions trusting(const std::filesystem::path& ca_file) {
  HttpClientOptions options;
  options.ca_file = ca_file;
  return options;
}

void ok_handler(const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); }

TEST(HttpClient, BuildsWithTheFixedLimitsAndNoProxy) {
  auto client = build_http_client(std::nullopt);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->options().connect_limit, 10s);
  EXPECT_EQ(client->options().request_limit, 30s);
  EXPECT_EQ(client->options().proxy_port, std::nullopt);
  EXPECT_EQ(kUserAgent, "Orvane/0.2.0");
  EXPECT_EQ(build_http_client(std::uint16_t{8080})->options().proxy_port, 8080);
}

TEST(HttpClient, SendsTheUserAgentAndHeadersAndReadsTheResponse) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/info", [](const httplib::Request&, httplib::Response& response) {
      response.status = 201;
      response.set_header("X-One", "  padded  ");
      response.set_header("X-Many", "first");
      response.set_header("x-many", "second");
      response.set_content("тело", "text/plain; charset=utf-8");
    });
  });
  HttpRequest request = with_header(http_get(server.url("/info")), "accept", "*/*");
  request = with_header(std::move(request), "X-Twice", "1");
  request = with_header(std::move(request), "X-Twice", "2");

  auto response = make_client().send(request);
  ASSERT_TRUE(response) << network_text(response.error());
  EXPECT_EQ(response->status, 201);
  EXPECT_TRUE(response->is_success());
  EXPECT_EQ(response->body, "тело");
  EXPECT_EQ(response->headers.find("x-one"), "padded");
  EXPECT_EQ(response->headers.find_all("X-MANY"), (std::vector<std::string_view>{"first", "second"}));
  EXPECT_EQ(response->headers.find("content-type"), "text/plain; charset=utf-8");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/info");
  EXPECT_EQ(requests[0].header("User-Agent"), "Orvane/0.2.0");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].headers.count("x-twice"), 2u);
}

TEST(HttpClient, SendsOtherMethodsWithTheirBodies) {
  LoopbackServer server([](httplib::Server& s) {
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.method + " " + request.body, "text/plain");
    };
    s.Post("/", echo);
    s.Put("/", echo);
    s.Delete("/", echo);
    s.Get("/", echo);
    s.Options("/", echo);
  });
  struct Case {
    std::string method;
    std::string body;
    std::string expected;
  };
  const HttpClient client = make_client();
  for (const Case& c : std::vector<Case>{{"POST", "a=1", "POST a=1"},
                                         {"POST", "", "POST "},
                                         {"PUT", "x", "PUT x"},
                                         {"DELETE", "", "DELETE "},
                                         {"OPTIONS", "", "OPTIONS "},
                                         {"GET", "", "GET "},
                                         {"HEAD", "", ""}}) {
    HttpRequest request = http_get(server.url("/"));
    request.method = c.method;
    request.body = c.body;
    auto response = client.send(request);
    ASSERT_TRUE(response) << c.method << ": " << network_text(response.error());
    EXPECT_EQ(response->body, c.expected) << c.method;
    EXPECT_EQ(server.requests().back().method, c.method);
  }
}

TEST(HttpClient, AnInvalidRequestFailsWhenSentWithoutAnyTraffic) {
  LoopbackServer server([](httplib::Server& s) { s.Get("/", ok_handler); });
  const HttpClient client = make_client();
  struct Case {
    HttpRequest request;
    std::string expected;  // the start of the text
  };
  const std::vector<Case> cases = {
      {with_header(http_get(server.url()), "x-hwid", "abc\r\nInjected: 1"),
       "запрос не удался (invalid HTTP header value)"},
      {with_header(http_get(server.url()), "x hwid", "abc"), "запрос не удался (invalid HTTP header name)"},
      {with_header(with_header(http_get(server.url()), "bad name", "v"), "x", "\n"),
       "запрос не удался (invalid HTTP header name)"},
      {http_get(""), "запрос не удался ("},
      {http_get("not a url"), "запрос не удался ("},
      {http_get("/relative/path"), "запрос не удался ("},
      {http_get("http://"), "запрос не удался ("},
      {http_get("http://127.0.0.1:99999/"), "запрос не удался ("},
      {[] {
         HttpRequest request = http_get("http://127.0.0.1/");
         request.method = "GET /x";
         return request;
       }(),
       "запрос не удался (invalid HTTP method)"},
      {http_get("ftp://" + server.authority() + "/"), "запрос не удался (URL scheme is not http or https)"},
      {http_get("file:///etc/passwd"), "запрос не удался (URL scheme is not http or https)"},
  };
  for (const Case& c : cases) {
    auto response = client.send(c.request);
    ASSERT_FALSE(response) << c.request.url;
    EXPECT_EQ(response.error().kind, HttpError::Kind::Builder) << c.request.url;
    const std::string text = network_text(response.error());
    EXPECT_TRUE(text.starts_with(c.expected)) << c.request.url << ": " << text;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, TheConnectLimitEndsAConnectionAttemptThatIsNeverAnswered) {
  orvane_test::UnansweredPort unanswered;
  HttpClientOptions options;
  options.connect_limit = 200ms;
  options.request_limit = 120s;
  const auto started = std::chrono::steady_clock::now();
  auto response = make_client(options).send(http_get("http://127.0.0.1:" + std::to_string(unanswered.port()) + "/"));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::TimedOut);
  EXPECT_TRUE(network_text(response.error()).starts_with("сервер не ответил вовремя"))
      << network_text(response.error());
  EXPECT_LT(elapsed, 60s);  // far below the whole-request limit: the connect limit acted
}

// A server whose handler stalls, before answering or in the middle of the body.
class StallingServer : public ::testing::Test {
 protected:
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
      server_.wait_for_stop(kStall);
      response.set_content("late", "text/plain");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      server_.wait_for_stop(500ms);
      response.set_content("slow", "text/plain");
    });
    s.Get("/stall-body", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "text/plain",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0) return sink.write("first part", 10);
                                      server_.wait_for_stop(kStall);
                                      return false;
                                    });
    });
  }};

  static void expect_timed_out(const std::expected<HttpResponse, HttpError>& response,
                               std::chrono::steady_clock::duration elapsed) {
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::TimedOut);
    EXPECT_TRUE(network_text(response.error()).starts_with("сервер не ответил вовремя ("))
        << network_text(response.error());
    // 100 times the limits below, and far below the stall.
    EXPECT_LT(elapsed, 30s);
  }
};

TEST_F(StallingServer, TheWholeRequestLimitCoversWaitingForTheAnswerAndReadingTheBody) {
  HttpClientOptions options;
  options.request_limit = 300ms;
  const HttpClient client = make_client(options);
  for (const char* path : {"/stall", "/stall-body"}) {
    const auto started = std::chrono::steady_clock::now();
    auto response = client.send(http_get(server_.url(path)));
    expect_timed_out(response, std::chrono::steady_clock::now() - started);
  }
}

TEST_F(StallingServer, ARequestsOwnLimitReplacesTheClientsLimit) {
  {
    HttpRequest request = http_get(server_.url("/stall"));
    request.time_limit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    // The client's own limit outlasts the stall: a late answer would arrive in its place.
    auto response = make_client(HttpClientOptions{.request_limit = 2 * kStall}).send(request);
    expect_timed_out(response, std::chrono::steady_clock::now() - started);
  }
  {
    HttpClientOptions options;
    options.request_limit = 50ms;
    HttpRequest request = http_get(server_.url("/slow"));
    request.time_limit = kStall;  // longer than the client's: replaces it rather than adding a second limit
    auto response = make_client(options).send(request);
    ASSERT_TRUE(response) << network_text(response.error());
    EXPECT_EQ(response->body, "slow");
  }
}

TEST_F(StallingServer, AStopRequestCancelsARequest) {
  std::stop_source stop;
  HttpRequest request = http_get(server_.url("/stall"));
  request.stop = stop.get_token();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto response = make_client().send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::Cancelled);
}

// A stand-in proxy that answers every request itself and records what it was asked for.
LoopbackServer recording_proxy() {
  return LoopbackServer([](httplib::Server& s) {
    s.Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("from the proxy", "text/plain");
    });
  });
}

TEST(HttpClient, WithAPortEveryRequestGoesThroughTheLocalProxy) {
  LoopbackServer target([](httplib::Server& s) { s.Get("/sub", ok_handler); });
  LoopbackServer proxy = recording_proxy();
  auto response = make_client(proxied(proxy.port())).send(http_get(target.url("/sub")));
  ASSERT_TRUE(response) << network_text(response.error());
  EXPECT_EQ(response->body, "from the proxy");
  EXPECT_TRUE(target.requests().empty());
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, target.url("/sub"));
  EXPECT_EQ(requests[0].header("User-Agent"), "Orvane/0.2.0");
}

// The proxy environment variables name a recording proxy; a client without a port must not use it.
class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      const bool is_exception_list =
          std::string_view(name).ends_with("o_proxy") || std::string_view(name).ends_with("O_PROXY");
      ::setenv(name, is_exception_list ? "" : ("http://" + proxy_.authority()).c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  LoopbackServer proxy_ = recording_proxy();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProxyEnvironment, AClientWithoutAPortIgnoresTheProxyVariables) {
  orvane_test::TestCertificateAuthority authority;
  LoopbackServer plain([](httplib::Server& s) { s.Get("/", ok_handler); });
  LoopbackServer secure(authority.server(), [](httplib::Server& s) { s.Get("/", ok_handler); });
  const HttpClient client = make_client(trusting(authority.ca_certificate()));
  for (const LoopbackServer* server : {&plain, &secure}) {
    auto response = client.send(http_get(server->url("/")));
    ASSERT_TRUE(response) << network_text(response.error());
    EXPECT_EQ(response->body, "ok");
    EXPECT_EQ(server->requests().size(), 1u);
  }
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(ProxyEnvironment, AClientWithAPortUsesItsOwnProxyWhateverTheVariablesSay) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  LoopbackServer own_proxy = recording_proxy();
  LoopbackServer target([](httplib::Server& s) { s.Get("/", ok_handler); });
  auto response = make_client(proxied(own_proxy.port())).send(http_get(target.url("/")));
  ASSERT_TRUE(response) << network_text(response.error());
  EXPECT_EQ(own_proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy_.requests().empty());
  EXPECT_TRUE(target.requests().empty());
}

TEST(HttpClient, VerifiesTlsCertificates) {
  orvane_test::TestCertificateAuthority authority;
  LoopbackServer server(authority.server(), [](httplib::Server& s) { s.Get("/", ok_handler); });

  auto trusted = make_client(trusting(authority.ca_certificate())).send(http_get(server.url("/")));
  ASSERT_TRUE(trusted) << network_text(trusted.error());
  EXPECT_EQ(trusted->body, "ok");

  // The test authority is unknown to the system's trust store.
  auto untrusted = make_client().send(http_get(server.url("/")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, HttpError::Kind::Connect);

  // A certificate from a trusted authority for another name does not serve 127.0.0.1.
  orvane_test::TestCertificateAuthority other_names("DNS:panel.example");
  LoopbackServer misnamed(other_names.server(), [](httplib::Server& s) { s.Get("/", ok_handler); });
  auto wrong_name = make_client(trusting(other_names.ca_certificate())).send(http_get(misnamed.url("/")));
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().kind, HttpError::Kind::Connect);
  EXPECT_EQ(network_text(wrong_name.error()),
            "не удалось установить соединение (SSL peer certificate or SSH remote key was not OK)");
  EXPECT_TRUE(misnamed.requests().empty());
}

// Serves `size` bytes, with a Content-Length or chunked.
void serve_bytes(httplib::Server& s, const std::string& path, std::size_t size, bool chunked) {
  s.Get(path, [size, chunked](const httplib::Request&, httplib::Response& response) {
    if (!chunked) {
      response.set_content(std::string(size, 'x'), "application/octet-stream");
      return;
    }
    response.set_chunked_content_provider("application/octet-stream",
                                          [size, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                            const std::size_t chunk = std::min<std::size_t>(4096, size - sent);
                                            if (chunk == 0) {
                                              sink.done();
                                              return true;
                                            }
                                            const std::string bytes(chunk, 'x');
                                            sent += chunk;
                                            return sink.write(bytes.data(), bytes.size());
                                          });
  });
}

TEST(HttpClient, TheBodyCapIsCheckedWhileReceiving) {
  constexpr std::size_t kSize = 100'000;
  LoopbackServer server([](httplib::Server& s) {
    s.set_default_headers({{"X-Hwid-Limit", "true"}});
    serve_bytes(s, "/sized", kSize, false);
    serve_bytes(s, "/chunked", kSize, true);
    s.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        const std::string bytes(65536, 'x');
        return sink.write(bytes.data(), bytes.size());
      });
    });
  });
  const HttpClient client = make_client();
  for (const char* path : {"/sized", "/chunked"}) {
    HttpRequest request = http_get(server.url(path));
    request.body_cap = kSize;
    auto exact = client.send(request);
    ASSERT_TRUE(exact) << path << ": " << network_text(exact.error());
    EXPECT_EQ(exact->body.size(), kSize);
    EXPECT_LE(exact->body.capacity(), kSize);

    request.body_cap = kSize - 1;
    auto over = client.send(request);
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error().kind, HttpError::Kind::BodyTooLarge) << path;
    EXPECT_EQ(over.error().body_cap, kSize - 1);
    EXPECT_EQ(over.error().status, 200);
    EXPECT_EQ(over.error().headers.find("x-hwid-limit"), "true");  // callers can still read the head
    EXPECT_EQ(network_text(over.error()), "ответ сервера оборвался (response body exceeds 99999 bytes)") << path;
  }
  HttpRequest endless = http_get(server.url("/endless"));
  endless.body_cap = 1 << 20;
  auto response = client.send(endless);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::BodyTooLarge);
}

TEST(HttpClient, ReportsProgressAsTheBodyArrives) {
  LoopbackServer server([](httplib::Server& s) { serve_bytes(s, "/file", 300'000, false); });
  HttpRequest request = http_get(server.url("/file"));
  std::vector<std::uint64_t> received;
  std::optional<std::uint64_t> total;
  request.on_progress = [&](std::uint64_t so_far, std::optional<std::uint64_t> announced) {
    received.push_back(so_far);
    total = announced;
  };
  ASSERT_TRUE(make_client().send(request));
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(std::ranges::is_sorted(received));
  EXPECT_EQ(received.back(), 300'000u);
  EXPECT_EQ(total, 300'000u);
}

TEST(HttpClient, AReceiverTakesASuccessfulBodyInPiecesAndNothingElse) {
  constexpr std::size_t kSize = 300'000;
  LoopbackServer server([](httplib::Server& s) {
    serve_bytes(s, "/file", kSize, false);
    s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such file", "text/plain");
    });
  });
  const HttpClient client = make_client();
  std::string received;
  std::size_t pieces = 0;
  std::uint64_t last_progress = 0;
  HttpRequest request = http_get(server.url("/file"));
  request.on_body = [&](std::string_view piece) {
    received.append(piece);
    ++pieces;
    return true;
  };
  request.on_progress = [&](std::uint64_t so_far, std::optional<std::uint64_t>) { last_progress = so_far; };
  auto streamed = client.send(request);
  ASSERT_TRUE(streamed) << network_text(streamed.error());
  EXPECT_TRUE(streamed->body.empty()) << "the body went to the receiver alone";
  EXPECT_EQ(received.size(), kSize);
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(last_progress, kSize);

  received.clear();
  request.url = server.url("/missing");
  auto missing = client.send(request);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(received.empty()) << "an error's body is not the file";

  request.url = server.url("/file");
  request.body_cap = kSize - 1;
  auto over = client.send(request);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, HttpError::Kind::BodyTooLarge);

  request.body_cap = kHttpDefaultBodyCap;
  request.on_body = [](std::string_view) { return false; };
  auto refused = client.send(request);
  ASSERT_FALSE(refused) << "a receiver that refuses a piece ends the transfer";
}

TEST(HttpClient, FollowsRedirectsUpToTheLimitAndKeepsTheFinalHeaders) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/old", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Hop", "old");
      response.set_redirect("/new");
    });
    s.Get("/new", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Final", "yes");
      response.set_content("moved here", "text/plain");
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    s.Get("/to-file",
          [](const httplib::Request&, httplib::Response& response) { response.set_redirect("file:///etc/passwd"); });
  });
  const HttpClient client = make_client();

  auto moved = client.send(http_get(server.url("/old")));
  ASSERT_TRUE(moved) << network_text(moved.error());
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "moved here");
  EXPECT_EQ(moved->headers.find("x-final"), "yes");
  EXPECT_FALSE(moved->headers.contains("x-hop"));

  auto loop = client.send(http_get(server.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, HttpError::Kind::Redirect);
  EXPECT_TRUE(network_text(loop.error()).starts_with("слишком много перенаправлений")) << network_text(loop.error());
  EXPECT_EQ(server.requests().size(), 2u + 1u + static_cast<std::size_t>(kHttpMaxRedirects));

  auto to_file = client.send(http_get(server.url("/to-file")));
  ASSERT_FALSE(to_file);
  EXPECT_NE(to_file.error().kind, HttpError::Kind::Redirect);
}

TEST(HttpClient, ANonSuccessStatusIsAResponseUntilTheCallerAsksForAnError) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such subscription", "text/plain");
    });
  });
  auto response = make_client().send(http_get(server.url("/missing")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "no such subscription");
  auto error = error_for_status(std::move(*response));
  ASSERT_FALSE(error);
  EXPECT_EQ(network_text(error.error()), "сервер ответил кодом 404");
}

TEST(HttpClient, IsSafeToShareBetweenThreads) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get(R"(/echo/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.matches[1].str(), "text/plain");
    });
  });
  const HttpClient client = make_client();
  std::atomic<int> matched = 0;
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < 6; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          const std::string id = std::to_string(t * 100 + i);
          auto response = client.send(http_get(server.url("/echo/" + id)));
          if (response && response->body == id) ++matched;
        }
      });
    }
  }
  EXPECT_EQ(matched, 60);
}

// The user's sentence for real failures on 127.0.0.1.
TEST(DescribeHttpError, RealLoopbackFailures) {
  orvane_test::TestCertificateAuthority authority;
  orvane_test::ClosedPort closed;
  LoopbackServer plain([](httplib::Server& s) {
    serve_bytes(s, "/big", 2048, false);
    s.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "text/plain", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return offset == 0 && sink.write("only this", 9);  // then the connection is dropped
      });
    });
  });
  LoopbackServer stalled([&stalled](httplib::Server& s) {
    s.Get("/", [&stalled](const httplib::Request&, httplib::Response&) { stalled.wait_for_stop(kStall); });
  });
  LoopbackServer secure(authority.server(), [](httplib::Server& s) { s.Get("/", ok_handler); });

  struct Case {
    std::string name;
    HttpRequest request;
    std::string expected_start;
    std::string expected_end;
  };
  HttpRequest slow = http_get(stalled.url("/"));
  slow.time_limit = 300ms;
  HttpRequest big = http_get(plain.url("/big"));
  big.body_cap = 1024;
  const std::vector<Case> cases = {
      {"refused", http_get("http://127.0.0.1:" + std::to_string(closed.port()) + "/"),
       "не удалось установить соединение (Connection refused (os error 111))", ""},
      {"timed out", slow, "сервер не ответил вовремя (", "milliseconds with 0 bytes received)"},
      {"unknown certificate authority", http_get(secure.url("/")),
       "не удалось установить соединение (SSL certificate problem: ", ")"},
      {"body too large", big, "ответ сервера оборвался (response body exceeds 1024 bytes)", ""},
      {"body broke off", http_get(plain.url("/broken")), "ответ сервера оборвался (", ")"},
  };
  const HttpClient client = make_client();
  for (const Case& c : cases) {
    auto response = client.send(c.request);
    ASSERT_FALSE(response) << c.name;
    const std::string text = network_text(response.error());
    EXPECT_TRUE(text.starts_with(c.expected_start)) << c.name << ": " << text;
    EXPECT_TRUE(text.ends_with(c.expected_end)) << c.name << ": " << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << c.name << ": " << text;
  }
}

TEST(HttpClient, AHeadOnlyRequestEndsOnceTheHeadHasArrived) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.status = 200;
      response.set_header("X-Answer", "yes");
      response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        const std::string bytes(65536, 'x');
        return sink.write(bytes.data(), bytes.size());
      });
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  });
  const HttpClient client = make_client();
  for (const char* path : {"/endless", "/empty"}) {
    HttpRequest request = http_get(server.url(path));
    request.head_only = true;
    request.body_cap = 16;
    auto response = client.send(request);
    ASSERT_TRUE(response) << path << ": " << network_text(response.error());
    EXPECT_TRUE(response->is_success());
    EXPECT_TRUE(response->body.empty());
  }
  HttpRequest request = http_get(server.url("/endless"));
  request.head_only = true;
  EXPECT_EQ(client.send(request)->headers.find("x-answer"), "yes");
}

}  // namespace
}  // namespace vpn_core
