/*
 * Serves the source rows to QML as a flat list, swapping the whole list in one model reset when it
 * differs from the current one.
 */
#include "view/source_list_model.hpp"

namespace veilcaster::view {

void SourceListModel::set_rows(std::vector<SourceRow> rows) {
  if (rows == rows_) return;
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const SourceRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole: return QString::fromStdString(row.name);
    case DetailRole: return QString::fromStdString(row.detail);
    // The length is passed along, so the icon name needs no terminating zero.
    case IconRole: return QString::fromUtf8(row.icon.data(), static_cast<qsizetype>(row.icon.size()));
    case SelectedRole: return row.selected;
    default: return {};
  }
}

QHash<int, QByteArray> SourceListModel::roleNames() const {
  return {{NameRole, "name"}, {DetailRole, "detail"}, {IconRole, "icon"}, {SelectedRole, "selected"}};
}

}  // namespace veilcaster::view
