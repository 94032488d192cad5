// MailListModel: the main window's table over the environment's mail list.
//
// One view at a time (all, drafts, waiting, sent, report). Refresh() reads
// the mails of the view through MailListViewer's own locked operations
// (SearchMailList, then GetOneMailViewData per mail), never through its
// public view cache, which the cycle worker may be refilling at the same
// moment. The normal views show eight columns, the report view six; the INI
// key of each column's width (KestrelT.ini, MAINWINDOWINFO) and its default
// come with the column.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "mailstore/mail_list_viewer.h"

struct MailViewInfo {
  const char* code;   // "VALL", ...
  const char* name;   // shown in the title and the menu
};

// The five views in menu order.
const std::vector<MailViewInfo>& MailViews();

struct MailColumn {
  const char* header;
  const char* iniKey;   // MAINWINDOWINFO key of its width
  int defaultWidth;
};

class MailListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit MailListModel(QObject* parent = nullptr);

  // The list to show; not owned; null shows nothing.
  void SetMailList(MailListViewer* viewer);
  // Index into MailViews(); refreshes.
  void SetView(int view);
  int View() const { return view_; }
  bool IsReport() const;
  // Rereads the mails of the current view.
  void Refresh();

  // The columns of the current layout.
  const std::vector<MailColumn>& Columns() const;
  // The mail of a row (-1 outside).
  int MailIdAt(int row) const;
  const MailViewData* MailAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  MailListViewer* viewer_ = nullptr;
  int view_ = 0;
  std::vector<MailViewData> rows_;
};

// The normal and the report column layouts.
const std::vector<MailColumn>& NormalMailColumns();
const std::vector<MailColumn>& ReportMailColumns();
