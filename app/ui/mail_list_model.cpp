/*
 * Backs the main window's mail table with a Qt table model. The view index picks an entry of the
 * fixed view list. Refresh asks the viewer for the comma-separated ids of that view's code and
 * copies each mail's display data into rows_; data and headerData then read only that copy, never
 * the viewer. The column layout (eight normal columns or six report columns) follows the view's
 * code, so changing the view resets the model before the rows are reread. Row lookups outside
 * rows_ give -1 or null rather than failing.
 */
#include "mail_list_model.h"

#include <QStringList>
#include <cstdlib>

#include "mailstore/mail_state.h"
#include "sjis.h"

// Built once on first call as a function-local static and returned by reference; view_ is an index
// into this vector, so its order is also the menu order.
const std::vector<MailViewInfo>& MailViews() {
  static const std::vector<MailViewInfo> views = {
      {kMailViewAll, "全てのメール"},
      {kMailViewDrafts, "下書き"},
      {kMailViewWaiting, "送信待ち"},
      {kMailViewSent, "送信済み"},
      {kMailViewReport, "レポート"},
  };
  return views;
}

const std::vector<MailColumn>& NormalMailColumns() {
  static const std::vector<MailColumn> columns = {
      {"メールID", "MAILIDW", 50},        {"件名", "TITLEW", 120},
      {"宛先", "ADDRESSW", 100},          {"種類", "MAILTYPEW", 60},
      {"状態", "STATEW", 60},             {"送信予約日時", "RESERVEDATEW", 120},
      {"作成日時", "ENTRYDATEW", 120},    {"更新日時", "RENEWALDATEW", 120},
  };
  return columns;
}

const std::vector<MailColumn>& ReportMailColumns() {
  static const std::vector<MailColumn> columns = {
      {"メールID", "MAILIDW", 50}, {"件名", "TITLEW", 120},
      {"送信数", "SENTALLW", 60},  {"エラー数", "SENTERRORW", 60},
      {"開封数", "SENTOPENW", 60}, {"開封率", "OPENRATEW", 60},
  };
  return columns;
}

MailListModel::MailListModel(QObject* parent) : QAbstractTableModel(parent) {}

void MailListModel::SetMailList(MailListViewer* viewer) {
  viewer_ = viewer;
  Refresh();
}

void MailListModel::SetView(int view) {
  // Out-of-range indexes are ignored, so view_ always stays a valid index into MailViews().
  if (view < 0 || view >= static_cast<int>(MailViews().size())) return;
  // The reset wraps the change itself because columnCount depends on view_; attached views must
  // drop the old layout before Refresh rereads the rows with its own reset.
  beginResetModel();
  view_ = view;
  endResetModel();
  Refresh();
}

// The report layout is chosen by comparing code strings, not by position, so reordering
// MailViews() keeps it working.
bool MailListModel::IsReport() const { return std::string(MailViews()[view_].code) == kMailViewReport; }

const std::vector<MailColumn>& MailListModel::Columns() const {
  return IsReport() ? ReportMailColumns() : NormalMailColumns();
}

void MailListModel::Refresh() {
  beginResetModel();
  rows_.clear();
  if (viewer_ != nullptr) {
    // SearchMailList yields the ids joined by commas; SkipEmptyParts drops empty pieces, so
    // "1,,3," gives two ids and an empty answer gives no rows.
    const QStringList ids =
        QString::fromLatin1(viewer_->SearchMailList(MailViews()[view_].code).c_str())
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      MailViewData data;
      // Only mails for which GetOneMailViewData returns 1 become rows; the others are skipped
      // without a message, so the row count can be lower than the id count.
      if (viewer_->GetOneMailViewData(id.toInt(), data) == 1) rows_.push_back(std::move(data));
    }
  }
  endResetModel();
}

int MailListModel::MailIdAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].mailId : -1;
}

const MailViewData* MailListModel::MailAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[row] : nullptr;
}

int MailListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent index has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MailListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

namespace {

QString DateText(const DateTime& t) { return QString::fromLatin1(t.ToString().c_str()); }

}  // namespace

QVariant MailListModel::data(const QModelIndex& index, int role) const {
  const MailViewData* m = MailAt(index.row());
  if (m == nullptr) return {};
  if (role == Qt::TextAlignmentRole) {
    // Column 0 (the mail id) and, in the report layout, the count and rate columns 2 to 5 are
    // right-aligned; every other cell is left-aligned.
    const bool number = index.column() == 0 || (IsReport() && index.column() >= 2);
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (role != Qt::DisplayRole) return {};
  if (IsReport()) {
    switch (index.column()) {
      case 0: return m->mailId;
      case 1: return FromSjis(m->title);
      case 2: return m->sentAll;
      case 3: return m->sentError;
      case 4: return m->sentOpen;
      // The rate text comes from FormatOpenRate; for example, 50 opens of 200 sent reads "25.0 %".
      case 5: return FromSjis(FormatOpenRate(m->sentOpen, m->sentAll));
    }
    return {};
  }
  switch (index.column()) {
    case 0: return m->mailId;
    case 1: return FromSjis(m->title);
    case 2: return FromSjis(m->address);
    // The second flag character 'Y' marks an HTML mail; a flags string shorter than two characters
    // shows as a text mail.
    case 3: return m->flags.size() >= 2 && m->flags[1] == 'Y' ? QStringLiteral("HTML") : QStringLiteral("テキスト");
    case 4: return FromSjis(MailStateText(m->state));
    case 5: return DateText(m->reserveDate);
    case 6: return DateText(m->entryDate);
    case 7: return DateText(m->renewalDate);
  }
  return {};
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(Columns().size())) return {};
  // Headers are UTF-8 literals in the column tables, unlike the mail fields, which go through
  // FromSjis.
  return QString::fromUtf8(Columns()[section].header);
}
