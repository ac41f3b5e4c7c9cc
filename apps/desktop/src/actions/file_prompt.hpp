#pragma once
// The file-open prompt, a platform seam: the program's prompt is a dialog in QML, tests hand in
// their own.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <vector>

namespace veilcaster::actions {

class FilePrompt {
 public:
  virtual ~FilePrompt() = default;
  // Asks for one file (no folders, no filter). The answer holds the picked paths; it is empty
  // when the prompt was cancelled or failed.
  virtual QFuture<std::vector<std::filesystem::path>> ask_for_file(const QString& title) = 0;
};

// The dialog lives in QML: it opens on `requested` with `title` and answers through `answer`
// (an empty list when cancelled). A new question cancels one still open.
class QmlFilePrompt final : public QObject, public FilePrompt {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY requested)

 public:
  using QObject::QObject;
  ~QmlFilePrompt() override;

  QFuture<std::vector<std::filesystem::path>> ask_for_file(const QString& title) override;
  Q_INVOKABLE void answer(const QList<QUrl>& files);
  QString title() const { return title_; }

 signals:
  void requested();

 private:
  QString title_;
  std::optional<QPromise<std::vector<std::filesystem::path>>> pending_;
};

}  // namespace veilcaster::actions
