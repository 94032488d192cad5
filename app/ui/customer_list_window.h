// CustomerListWindow: the customer list of the open environment and every
// customer command: add, edit, delete and undelete (each confirmed), the
// deleted customers' view, search, the column chooser, import, export,
// backup and restore.
//
// The list is a CustomerListModel over the customer table; the columns
// shown and their widths come from KestrelT.ini (COLUMNVIEW, COLUMNWIDTH)
// and are written back when the chooser is confirmed and when the window
// closes. The window adds no logic of its own: it calls the shell's
// services and the database's operations.
#pragma once

#include <QMainWindow>
#include <functional>

class CDatabaseEdit;
class CustomerListModel;
class CustomerSearchDialog;
class EnvironmentSession;
class QTableView;

// What the window needs to know from the rest of the program.
struct CustomerWindowHooks {
  // True while a send/receive cycle runs (imports, exports, backups and
  // restores are refused then).
  std::function<bool()> cycle_running;
  // Called with true before an import or a restore changes the customer
  // table and with false afterwards: the timer waits meanwhile.
  std::function<void(bool)> hold_timer;
};

class CustomerListWindow : public QMainWindow {
  Q_OBJECT

 public:
  CustomerListWindow(QWidget* parent, EnvironmentSession& session, CustomerWindowHooks hooks = {});
  ~CustomerListWindow() override;

  CustomerListModel* Model() const { return model_; }
  QTableView* View() const { return view_; }
  // The customer of the current row, or -1.
  int CurrentCustomer() const;
  // Selects customer `id`, switching to the deleted view when it is deleted.
  void ShowCustomer(int id);

 public Q_SLOTS:
  // Reads the customers again (after a send/receive cycle changed some).
  void Refresh();
  void AddCustomer();
  void EditCustomer();
  void DeleteSelected();
  void UndeleteSelected();
  void SetDeletedView(bool deleted);
  void ChooseColumns();
  void OpenSearch();
  void FindNext();
  void ImportCsv();
  void ImportAddressBook();
  void Export();
  void Backup();
  void Restore();
  // Writes the column settings to KestrelT.ini.
  void SaveColumns();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void LoadColumns();
  void ApplyWidths();
  void UpdateStatus();
  QList<int> SelectedCustomers() const;
  bool CycleRunning() const;
  void HoldTimer(bool hold);
  // Writes the table after a change; tells the user when that fails.
  void WriteDatabase();

  EnvironmentSession& session_;
  CDatabaseEdit& db_;
  CustomerWindowHooks hooks_;
  CustomerListModel* model_;
  QTableView* view_;
  CustomerSearchDialog* search_ = nullptr;
  QAction* deleted_view_ = nullptr;
  // Widths of all 56 elements (also of the hidden ones, so they are kept).
  std::vector<int> widths_;
  // What KestrelT.ini holds, as last read or written.
  QVector<int> saved_columns_;
  std::vector<int> saved_widths_;
};

// Opens the customer list of `session` as a window of its own (deleted on
// close) and returns it.
CustomerListWindow* ShowCustomerList(QWidget* parent, EnvironmentSession& session,
                                     CustomerWindowHooks hooks = {});
