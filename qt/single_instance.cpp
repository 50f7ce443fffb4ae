#include "qt/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include "core/base/log.h"

namespace orvane {
namespace {

constexpr char show_request[] = "show\n";
// The first instance takes the lock before it listens; a later start gives it this long to begin listening.
constexpr int first_instance_wait_ms = 10000;

QString path_text(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace

SingleInstance::SingleInstance(const InstanceAddress& address)
    : name_(QString::fromStdString(address.socket_name)), lock_(path_text(address.lock_file)) {
  // Only a dead holder makes the lock stale, never its age: the first instance holds it for its whole run.
  lock_.setStaleLockTime(0);
}

bool SingleInstance::claim(std::function<void()> on_second_instance) {
  QDir().mkpath(QFileInfo(lock_.fileName()).absolutePath());
  if (!lock_.tryLock(0)) {
    if (lock_.error() == QLockFile::LockFailedError) return false;
    vpn_core::log::target("orvane_lib")
        ->warn("не удалось создать файл блокировки повторных запусков path={}", lock_.fileName().toStdString());
    return true;
  }
  // Holding the lock, any socket left under the name is a crashed instance's.
  QLocalServer::removeServer(name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    vpn_core::log::target("orvane_lib")
        ->error("не удалось открыть канал для повторных запусков err={}", server_->errorString().toStdString());
    return true;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, this,
                   [this, on_second_instance = std::move(on_second_instance)] {
                     while (QLocalSocket* socket = server_->nextPendingConnection()) {
                       QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                       QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, on_second_instance] {
                         if (!socket->readAll().contains('\n')) return;
                         on_second_instance();
                         socket->disconnectFromServer();
                       });
                     }
                   });
  return true;
}

bool SingleInstance::notify_first() {
  QDeadlineTimer deadline(first_instance_wait_ms);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(1000)) {
      socket.write(show_request);
      if (!socket.waitForBytesWritten(2000)) return false;
      // The first instance closes the connection once it has handled the request.
      socket.waitForDisconnected(2000);
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

}  // namespace orvane
