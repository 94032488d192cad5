// CustomerListModel: the customer list over the open environment's customer
// table.
//
// The model keeps only the customer IDs of its view (live or deleted
// customers) and reads each shown cell from the table when a view paints it
// (GetOneCustomerDataPinPoint), so 100,000 customers open at once. Cells read
// once are kept in a bounded cache so that scrolling back and forth does not
// take the table's lock for every paint.
//
// While a long operation holds the customer table (an import, a restore, a
// send/receive cycle writing it), SetSuspended(true) makes the model answer
// from its cache only, so the GUI thread never waits for the table's lock;
// Reload() afterwards reads the IDs again.
//
// The columns are customer elements; which ones are shown, and their widths,
// come from KestrelT.ini (COLUMNVIEW, COLUMNWIDTH).
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <vector>

class CDatabaseEdit;

class CustomerListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum View { kLive = 0, kDeleted = 1 };

  explicit CustomerListModel(QObject* parent = nullptr);

  // The table to show (borrowed); reads the element names and the IDs.
  void SetDatabase(CDatabaseEdit* db);
  // The customer elements shown as columns, in order.
  void SetColumns(const QVector<int>& elements);
  const QVector<int>& Columns() const { return columns_; }
  // Live customers (kLive) or the deleted ones (kDeleted).
  void SetView(View view);
  View GetView() const { return view_; }
  // Reads the IDs of the view again (after a change to the table); keeps
  // the current sort.
  void Reload();
  void SetSuspended(bool suspended);

  // The display names of all 56 elements, as the database describes them
  // (extra attributes with their names from the options).
  QString ElementName(int element) const;

  int CustomerIdAt(int row) const;
  // The row of customer `id` in the view, or -1.
  int RowOfCustomer(int id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Sorts the view by the column's element; numbers (the ID and number
  // attributes) by value, everything else by its text. The values are read
  // under one hold of the table's lock.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  void ReadIds();
  void SortIds();

  CDatabaseEdit* db_ = nullptr;
  View view_ = kLive;
  bool suspended_ = false;
  std::vector<int> ids_;
  QVector<int> columns_;
  QStringList names_;
  std::vector<int> types_;
  int sort_element_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  // customer ID -> element -> text; dropped whole when it grows too big.
  mutable QHash<int, QHash<int, QString>> cache_;
};
