// CustomerSearchDialog: finds a customer whose element equals a text (letter
// case aside), forward or backward through the customer table, and the next
// one after it. The elements are offered by their display names.
#pragma once

#include <QDialog>

class CDatabaseEdit;
class Prompts;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CustomerSearchDialog : public QDialog {
  Q_OBJECT

 public:
  // `names`: the display names of the 56 elements.
  CustomerSearchDialog(QWidget* parent, CDatabaseEdit& db, Prompts& prompts, const QStringList& names);

  // Searches from the start of the table (forward) or its end (backward),
  // or with `next` from the customer found last. The ID found, or -1 (the
  // user has been told).
  int Find(bool next);
  void SetElement(int element);
  void SetKey(const QString& key);
  void SetBackward(bool backward);
  int LastFound() const { return last_found_; }

 Q_SIGNALS:
  void Found(int id);

 private:
  CDatabaseEdit& db_;
  Prompts& prompts_;
  QComboBox* element_;
  QLineEdit* key_;
  QRadioButton* forward_;
  QRadioButton* backward_;
  int last_found_ = -1;
};
