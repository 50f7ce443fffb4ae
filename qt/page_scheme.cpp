#include "qt/page_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "desktop/page/embedded_page.h"

namespace orvane {
namespace {

std::string qwebchannel_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

void register_page_scheme() {
  QWebEngineUrlScheme scheme(page_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), server_(embedded_page(), qwebchannel_script()) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(page_host)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  PageResponse response = server_.serve(url.path().toStdString());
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
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(response.body));
  job->reply(QByteArray::fromStdString(response.content_type), body);
}

}  // namespace orvane
