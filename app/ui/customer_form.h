// CustomerForm: the window "個人情報－新規追加" / "個人情報－編集" in which the
// user enters or changes one customer.
//
// Four pages: "基本情報" (e-mail address, names and their readings, company,
// department, birthday), "基本情報(住所等)" (postal code, address, telephone,
// fax and mobile numbers, the two mail flags) and the extra attributes on
// "拡張属性1[A～J]" and "拡張属性2[K～T]", each with the name the options give
// it and an input of its type (a date picker that allows "no date" for
// dates). "保存して閉じる(&W)" saves through the shell's SaveCustomer, which
// runs the checks in their order: the first failure is shown with its
// caption and icon, its page is brought up with the focus on the offending
// field, and the window stays open with everything typed kept.
#pragma once

#include <QDialog>
#include <QHash>

#include "customers/customer_record.h"

class CDatabaseEdit;
class EnvManager;
class Prompts;
class QCheckBox;
class QDateEdit;
class QTabWidget;
class QWidget;

// A date input that may also say "no date": a tick box in front of the
// picker. Keeps the stored text as it was while the user leaves it alone.
class CustomerDateField : public QWidget {
  Q_OBJECT

 public:
  // `with_time`: the stored text is a full date-time ("yyyy/MM/dd hh:mm:ss").
  CustomerDateField(bool with_time, QWidget* parent = nullptr);
  void SetText(const QString& stored);
  QString Text() const;
  bool HasDate() const;
  void SetDate(const QDate& date);  // a date; null: no date
  QCheckBox* Check() const { return check_; }
  QDateEdit* Picker() const { return picker_; }

 private:
  bool with_time_;
  bool touched_ = false;
  QString stored_;
  QCheckBox* check_;
  QDateEdit* picker_;
};

class CustomerForm : public QDialog {
  Q_OBJECT

 public:
  // `id` -1 adds a customer, else edits customer `id`. The database and the
  // environment are borrowed; messages go through `prompts`.
  CustomerForm(QWidget* parent, CDatabaseEdit& db, EnvManager* env, Prompts& prompts, int id);

  // The input of customer element `element` (a QLineEdit, a
  // CustomerDateField or, for the mail flags, a QCheckBox), or null.
  QWidget* Field(int element) const { return fields_.value(element, nullptr); }
  QTabWidget* Pages() const { return pages_; }
  // The customer as stored by the last successful save.
  const OneCustomer& Saved() const { return edited_; }

 public Q_SLOTS:
  // Saves; closes with Accepted on success, Rejected when the database
  // refused the save; stays open when a check failed.
  void Save();

 private:
  void BuildPages();
  void Fill();
  // Shows `text` and brings the field of `element` forward with the focus.
  void Refuse(const std::string& text, const std::string& caption, unsigned icon, int element);
  void FocusElement(int element);
  QWidget* AddField(QWidget* page, int element, const QString& label, int type);

  CDatabaseEdit& db_;
  EnvManager* env_;
  Prompts& prompts_;
  bool is_new_;
  OneCustomer original_;
  OneCustomer edited_;
  QTabWidget* pages_;
  QHash<int, QWidget*> fields_;
  QHash<int, int> page_of_;
};
