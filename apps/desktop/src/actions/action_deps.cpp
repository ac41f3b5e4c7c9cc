/*
 * Fills the bundle of system functions that the panel's actions call through, and builds the
 * one-thread pool that picture imports run on. Showing a file goes over the session bus first and
 * falls back to opening its folder, at once when there is no bus, or later when the reply is an
 * error.
 */
#include "actions/action_deps.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>
#include <system_error>

#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/platform.hpp"

namespace veilcaster::actions {
namespace {

std::filesystem::path temp_folder() {
  // The overload with an error code does not throw when the system's temporary folder is missing
  // or not a folder; the fixed path stands in then.
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

void open_folder_of(const std::filesystem::path& file) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

// The file managers' common interface selects the file; where no file manager answers it, the
// folder is opened instead. Never waits.
void reveal_in_file_manager(const std::filesystem::path& file) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return open_folder_of(file);
  auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
  // The watcher has no parent, so the handler below must free it. It uses deleteLater because the
  // watcher is still emitting its signal while the handler runs.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* done) {
    if (done->isError()) open_folder_of(file);
    done->deleteLater();
  });
}

}  // namespace

ActionDeps program_action_deps() {
  ActionDeps deps;
  deps.camera_backend = vcam::platform_camera_backend();
  deps.file_prompt = std::make_shared<QmlFilePrompt>();
  deps.app_dir = core::app_dir;
  deps.desktop_folder = core::platform::desktop_folder;
  deps.temp_dir = temp_folder;
  deps.now = [] { return std::chrono::system_clock::now(); };
  deps.reveal = reveal_in_file_manager;
  return deps;
}

std::unique_ptr<QThreadPool> ActionState::single_thread_pool() {
  auto pool = std::make_unique<QThreadPool>();
  // With a single thread the queued tasks run one after another, which the censor-image imports
  // rely on for their order.
  pool->setMaxThreadCount(1);
  return pool;
}

}  // namespace veilcaster::actions
