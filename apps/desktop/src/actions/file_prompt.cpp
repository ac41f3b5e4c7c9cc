/*
 * Bridges a dialog and a future: each question holds one promise, which is completed by the
 * dialog's answer, by a newer question or by destruction, whichever comes first.
 */
#include "actions/file_prompt.hpp"

namespace veilcaster::actions {

QmlFilePrompt::~QmlFilePrompt() { answer({}); }

QFuture<std::vector<std::filesystem::path>> QmlFilePrompt::ask_for_file(const QString& title) {
  answer({});
  title_ = title;
  auto& promise = pending_.emplace();
  promise.start();
  auto future = promise.future();
  // The future is taken before the signal goes out, because a handler that answers at once resets
  // the pending promise.
  emit requested();
  return future;
}

void QmlFilePrompt::answer(const QList<QUrl>& files) {
  if (!pending_) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files) {
    // URLs that name no local file are dropped, so an answer made up of such URLs looks like a
    // cancelled prompt.
    if (file.isLocalFile()) paths.emplace_back(file.toLocalFile().toStdString());
  }
  pending_->addResult(std::move(paths));
  pending_->finish();
  pending_.reset();
}

}  // namespace veilcaster::actions
