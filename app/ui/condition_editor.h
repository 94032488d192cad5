// ConditionEditor: the extraction conditions of an address list ("抽出条件
// の設定"): three tabs of five conditions. Each condition names a customer
// element by its display name (extra attributes by their defined names),
// tests for one of some values (picked from the element's distinct values or
// typed) or for a range, and says whether a match includes or excludes.
// Conditions within a tab must all hold; a customer is taken when any used
// tab holds.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "shell/address_list_service.h"

class Prompts;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;

class ConditionEditor : public QDialog {
  Q_OBJECT

 public:
  struct Row {
    QComboBox* element = nullptr;  // data: element number, -1 unused
    QComboBox* kind = nullptr;     // data: "E" value test, "R" range test
    QComboBox* values = nullptr;   // editable; the element's distinct values
    QCheckBox* exclude = nullptr;  // "N" flag: must not match / outside
    QLineEdit* from = nullptr;
    QLineEdit* to = nullptr;
  };

  // `conditions` are shown (a new list starts empty).
  ConditionEditor(const MailContext& ctx, Prompts& prompts, const QString& name, const std::vector<TabCondition>& conditions,
                  QWidget* parent = nullptr);

  QLineEdit* NameEdit() const { return name_; }
  QTabWidget* Tabs() const { return tabs_; }
  Row& At(int tab, int index) { return rows_[static_cast<size_t>(tab * 5 + index)]; }
  // Chooses the element of a row by its number and loads its distinct
  // values into the value choice.
  void SetElement(int tab, int index, int element);
  // The used conditions as entered; false with a message shown for a row
  // that cannot be a condition (no values, no bound of a range, text that
  // code page 932 cannot hold).
  bool Conditions(std::vector<TabCondition>* out);

 private:
  void LoadValues(Row& row);

  MailContext ctx_;
  Prompts& prompts_;
  QLineEdit* name_;
  QTabWidget* tabs_;
  std::array<Row, 15> rows_{};
};
