// AddressBook: the address lists of the environment ("アドレス帳") with
// their members. New (name and conditions), rename, conditions, delete and
// undelete (deleted lists are shown on request), and the extraction, which
// runs on a worker behind the progress window with the questions and the
// count message of the shell. Column widths come from ADDRESSLISTINFO and
// are saved back when the window closes.
#pragma once

#include <QDialog>
#include <vector>

#include "shell/mail_recipients.h"

class EnvironmentIni;
class Prompts;
class QCheckBox;
class QTableWidget;

class AddressBook : public QDialog {
  Q_OBJECT

 public:
  AddressBook(const MailContext& ctx, EnvironmentIni* ini, Prompts& prompts, QWidget* parent = nullptr);

  QTableWidget* Lists() const { return lists_; }
  QTableWidget* Members() const { return members_; }
  QCheckBox* ShowDeleted() const { return show_deleted_; }

  // Commands (the buttons; tests call them directly). Each works on the
  // selected list.
  void NewList();
  void RenameList();
  void EditConditions();
  void DeleteList(bool undelete);
  // The shell's result: 1 done, 0 cancelled, -1 failed.
  int Extract();
  void Reload();
  void SelectList(int list_id);
  int SelectedList() const;

 protected:
  void done(int result) override;

 private:
  void ShowMembers();

  MailContext ctx_;
  EnvironmentIni* ini_;
  Prompts& prompts_;
  QTableWidget* lists_;
  QTableWidget* members_;
  QCheckBox* show_deleted_;
  std::vector<int> member_columns_;
};
