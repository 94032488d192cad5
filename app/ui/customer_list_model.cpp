/*
 * Table model over a CDatabaseEdit with one row per customer id and one column per chosen element.
 * SetDatabase takes element names and types from the built-in tables, lets the database's element
 * info override them, and then rebuilds the rows. Rebuilding the rows calls ReadIds, which fills
 * ids_ from the live list or the deleted list, and then SortIds, which reorders ids_ by the chosen
 * sort column. Cells are read one at a time when a view asks for them and are cached by id and
 * element. While suspended, nothing reads the database.
 */
#include "customer_list_model.h"

#include <algorithm>
#include <cstdlib>

#include "customers/database_edit.h"
#include "sjis.h"

namespace {

// Cells kept before the cache is dropped: a few screens' worth.
constexpr int kCachedCustomers = 4000;

}  // namespace

CustomerListModel::CustomerListModel(QObject* parent) : QAbstractTableModel(parent) {}

void CustomerListModel::SetDatabase(CDatabaseEdit* db) {
  beginResetModel();
  db_ = db;
  names_.clear();
  types_.assign(kCustomerElementNumber, kElementTypeText);
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    const char* name = CustomerElementName(e);
    names_ << FromSjis(name != nullptr ? name : "");
    types_[e] = CustomerElementType(e);
  }
  if (db_ != nullptr) {
    std::vector<DB_Element_Info> info;
    // Entries whose element is out of range are skipped; on a negative result every element keeps
    // its built-in name and type.
    if (db_->Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1')) >= 0) {
      for (const DB_Element_Info& i : info) {
        if (i.element < 0 || i.element >= kCustomerElementNumber) continue;
        names_[i.element] = FromSjis(i.name);
        types_[i.element] = i.type;
      }
    }
  }
  cache_.clear();
  // ReadIds must come first: SortIds only reorders the ids_ it finds.
  ReadIds();
  SortIds();
  endResetModel();
}

void CustomerListModel::SetColumns(const QVector<int>& elements) {
  beginResetModel();
  columns_ = elements;
  endResetModel();
}

void CustomerListModel::SetView(View view) {
  // Picking the same view returns without a reset, so rows, order and cache stay as they are.
  if (view == view_) return;
  beginResetModel();
  view_ = view;
  ReadIds();
  SortIds();
  endResetModel();
}

void CustomerListModel::Reload() {
  beginResetModel();
  cache_.clear();
  ReadIds();
  SortIds();
  endResetModel();
}

// No reset happens here; the rows change only at the next ReadIds, so Reload is needed after
// resuming to bring rows back.
void CustomerListModel::SetSuspended(bool suspended) { suspended_ = suspended; }

void CustomerListModel::ReadIds() {
  ids_.clear();
  // With no database or while suspended, the model has zero rows.
  if (db_ == nullptr || suspended_) return;
  if (view_ == kLive) {
    std::vector<CDbCustomerID> live;
    db_->GetDBForList(&live, -1, -1);
    ids_.reserve(live.size());
    for (const CDbCustomerID& c : live) ids_.push_back(c.id);
  } else {
    db_->GetDeleteCustomerList(ids_);
  }
}

QString CustomerListModel::ElementName(int element) const {
  return element >= 0 && element < names_.size() ? names_[element] : QString();
}

int CustomerListModel::CustomerIdAt(int row) const {
  return row >= 0 && row < static_cast<int>(ids_.size()) ? ids_[row] : -1;
}

int CustomerListModel::RowOfCustomer(int id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin());
}

int CustomerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int CustomerListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_.size();
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columns_.size()) return {};
  const int element = columns_[index.column()];
  // Alignment needs no database read: number elements go right, all others left.
  if (role == Qt::TextAlignmentRole) {
    return types_[element] == kElementTypeNumber ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                 : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const int id = CustomerIdAt(index.row());
  if (id < 0) return {};
  auto row = cache_.constFind(id);
  if (row != cache_.constEnd()) {
    auto cell = row->constFind(element);
    if (cell != row->constEnd()) return *cell;
  }
  // Cached cells are still served while suspended; only misses come back empty.
  if (suspended_ || db_ == nullptr) return {};
  std::string value;
  if (db_->GetOneCustomerDataPinPoint(value, element, id) < 0) return {};
  // The cache is dropped whole rather than trimmed. With 4001 ids cached, the next miss clears it
  // and leaves one entry. Failed reads are never cached, so they are retried on each request.
  if (cache_.size() > kCachedCustomers) cache_.clear();
  QString text = FromSjis(value);
  cache_[id][element] = text;
  return text;
}

QVariant CustomerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, so row 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columns_.size()) return {};
  return ElementName(columns_[section]);
}

void CustomerListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columns_.size()) return;
  // The row count does not change, so a layout change is enough and no reset is needed.
  Q_EMIT layoutAboutToBeChanged();
  sort_element_ = columns_[column];
  sort_order_ = order;
  SortIds();
  Q_EMIT layoutChanged();
}

void CustomerListModel::SortIds() {
  // A negative sort_element_ means no sort has been chosen, so ids_ keeps the order the database
  // gave.
  if (sort_element_ < 0 || db_ == nullptr || suspended_ || ids_.empty()) return;
  const int element = sort_element_;
  const bool numeric = types_[element] == kElementTypeNumber;
  struct Key {
    int id;
    long long number;
    std::string text;
  };
  std::vector<Key> keys;
  keys.reserve(ids_.size());
  {
    // One hold of the lock for the whole column instead of one per value.
    CustomerTableLock lock;
    std::string value;
    for (int id : ids_) {
      db_->GetOneCustomerDataPinPoint(value, element, id);
      // strtoll reads leading digits only: "12abc" gives 12, and "" or text gives 0.
      keys.push_back({id, numeric ? std::strtoll(value.c_str(), nullptr, 10) : 0, value});
    }
  }
  // Shift-JIS bytes order kana and kanji by their code, which is what the
  // user sees elsewhere in the program; empty values come first.
  auto less = [numeric](const Key& a, const Key& b) {
    if (numeric && a.number != b.number) return a.number < b.number;
    if (!numeric && a.text != b.text) return a.text < b.text;
    // Equal keys fall back to the id, so the order is total.
    return a.id < b.id;
  };
  if (sort_order_ == Qt::AscendingOrder) {
    std::stable_sort(keys.begin(), keys.end(), less);
  } else {
    // The arguments are swapped, so ties also reverse by id.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return less(b, a); });
  }
  // keys holds one entry per id, so writing back covers all of ids_.
  for (size_t i = 0; i < keys.size(); ++i) ids_[i] = keys[i].id;
}
