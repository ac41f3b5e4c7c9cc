#pragma once
// The rows of the sources list for QML. The rows are replaced only when their content changes,
// so the periodic redraw keeps the delegates (and their hover and scroll state).

#include <QAbstractListModel>
#include <vector>

#include "view/main_window_layout.hpp"

namespace veilcaster::view {

class SourceListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { NameRole = Qt::UserRole + 1, DetailRole, IconRole, SelectedRole };

  using QAbstractListModel::QAbstractListModel;

  void set_rows(std::vector<SourceRow> rows);
  const std::vector<SourceRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<SourceRow> rows_;
};

}  // namespace veilcaster::view
