#include "qt/page_scheme.h"

#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <utility>

#include "desktop/page/assets/embedded_page.h"
#include "qt/string_body_device.h"

namespace orvane {
namespace {

std::string qwebchannel_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// A request made by the page itself: its origin is orvane://app.
bool from_page(const QWebEngineUrlRequestJob& job) {
  const QUrl initiator = job.initiator();
  return initiator.scheme() == QLatin1String(page_scheme) && initiator.host() == QLatin1String(page_host) &&
         initiator.port() == -1 && initiator.path().isEmpty();
}

}  // namespace

void register_page_scheme() {
  QWebEngineUrlScheme scheme(page_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(std::shared_ptr<LargeAnswers> large_answers, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      server_(embedded_page(), qwebchannel_script()),
      large_answers_(std::move(large_answers)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(page_host)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string path = url.path().toStdString();
  if (path.starts_with(large_answer_path)) {
    serve_large_answer(job, std::string_view(path).substr(large_answer_path.size()));
    return;
  }
  PageResponse response = server_.serve(path);
  switch (response.status) {
    case PageResponse::Status::NotFound:
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    case PageResponse::Status::Broken:
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    case PageResponse::Status::Ok:
      break;
  }
  job->reply(QByteArray::fromStdString(response.content_type), new StringBodyDevice(std::move(response.body), job));
}

// Only the page's own GET takes an answer: a request from anywhere else is refused and leaves the answer for the
// page. The body is moved out of the store, never copied on this thread.
void PageSchemeHandler::serve_large_answer(QWebEngineUrlRequestJob* job, std::string_view token) {
  if (job->requestMethod() != "GET" || !from_page(*job)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  std::optional<std::string> body = large_answers_->take(token);
  if (!body) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(QByteArrayLiteral("application/json"), new StringBodyDevice(std::move(*body), job));
}

}  // namespace orvane
