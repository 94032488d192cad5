/*
 * Builds and reads the dialog that edits an address list's extraction conditions: three tabs of
 * five rows, each row choosing a customer element, a value or range test and an exclude flag. The
 * constructor fills each row's element choice from the database's element list, wires the row's
 * widgets, then places the given conditions into the first free rows of their tabs. Choosing an
 * element reloads that element's distinct values from the database through LoadValues and keeps
 * the text already typed. Conditions walks all fifteen rows, tab by tab, and turns each used row
 * into a TabCondition, stopping with a warning at the first row that cannot become one.
 */
#include "condition_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "mail_editor.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

// Elements a condition may test: everything but the reserved slots.
bool Testable(int element) { return !(element >= 23 && element <= 27) && !(element >= 48 && element <= 52); }

}  // namespace

ConditionEditor::ConditionEditor(const MailContext& ctx, Prompts& prompts, const QString& name, const std::vector<TabCondition>& conditions,
                                 QWidget* parent)
    : QDialog(parent), ctx_(ctx), prompts_(prompts), name_(new QLineEdit(name, this)), tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("conditionEditor"));
  setWindowTitle(QStringLiteral("抽出条件の設定"));
  std::vector<DB_Element_Info> info;
  // The element list is requested with a string of kCustomerElementNumber '1' characters; without
  // a database, each row offers only the unused entry.
  if (ctx_.db != nullptr) ctx_.db->Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  for (int tab = 0; tab < 3; ++tab) {
    auto* page = new QWidget(tabs_);
    auto* grid = new QGridLayout(page);
    const QStringList heads = {QStringLiteral("項目"), QStringLiteral("条件"), QStringLiteral("値（,で区切る）"),
                               QStringLiteral("範囲の開始"), QStringLiteral("範囲の終了"), QStringLiteral("除外")};
    for (int c = 0; c < heads.size(); ++c) grid->addWidget(new QLabel(heads[c], page), 0, c);
    // The row references captured by the lambdas below point into rows_, a fixed array member, so
    // they stay valid as long as the dialog exists.
    for (int k = 0; k < 5; ++k) {
      Row& row = At(tab, k);
      row.element = new QComboBox(page);
      // Data -1 marks an unused row; Conditions skips every row whose element data is negative.
      row.element->addItem(QStringLiteral("（使用しない）"), -1);
      for (const DB_Element_Info& e : info) {
        // Elements that Testable rejects (23 to 27 and 48 to 52) are never offered as a choice.
        if (Testable(e.element)) row.element->addItem(FromSjis(e.name), e.element);
      }
      row.kind = new QComboBox(page);
      row.kind->addItem(QStringLiteral("値と一致"), QStringLiteral("E"));
      row.kind->addItem(QStringLiteral("範囲"), QStringLiteral("R"));
      row.values = new QComboBox(page);
      row.values->setEditable(true);
      // NoInsert keeps typed text out of the item list, so the items stay exactly the element's
      // distinct values.
      row.values->setInsertPolicy(QComboBox::NoInsert);
      row.from = new QLineEdit(page);
      row.to = new QLineEdit(page);
      row.exclude = new QCheckBox(page);
      // Picking a distinct value adds it to the typed list.
      connect(row.values, &QComboBox::activated, this, [&row](int index) {
        const QString picked = row.values->itemText(index);
        QStringList list = row.values->property("typed").toStringList();
        if (!list.contains(picked)) list << picked;
        row.values->setProperty("typed", list);
        row.values->setEditText(list.join(QLatin1Char(',')));
      });
      // Every edit, including the setEditText above, splits the text again and drops empty parts,
      // so the list also follows hand edits.
      connect(row.values, &QComboBox::editTextChanged, this, [&row](const QString& text) {
        row.values->setProperty("typed", text.split(QLatin1Char(','), Qt::SkipEmptyParts));
      });
      connect(row.element, &QComboBox::currentIndexChanged, this, [this, &row] { LoadValues(row); });
      // Enables the value box for a value test and the two bounds for a range test; it is called
      // once right away so the starting value-test state already applies.
      const auto range = [&row] {
        const bool is_range = row.kind->currentData().toString() == QStringLiteral("R");
        row.values->setEnabled(!is_range);
        row.from->setEnabled(is_range);
        row.to->setEnabled(is_range);
      };
      connect(row.kind, &QComboBox::currentIndexChanged, this, range);
      range();
      grid->addWidget(row.element, k + 1, 0);
      grid->addWidget(row.kind, k + 1, 1);
      grid->addWidget(row.values, k + 1, 2);
      grid->addWidget(row.from, k + 1, 3);
      grid->addWidget(row.to, k + 1, 4);
      grid->addWidget(row.exclude, k + 1, 5);
    }
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 1);
    tabs_->addTab(page, QStringLiteral("条件%1").arg(tab + 1));
  }
  std::array<int, 3> used{};
  for (const TabCondition& c : conditions) {
    // A condition whose tab is outside 0..2, or that would be a sixth in its tab, is dropped; used
    // counts the filled rows per tab, so a tab's conditions fill its rows in their given order.
    if (c.tab < 0 || c.tab > 2 || used[static_cast<size_t>(c.tab)] >= 5) continue;
    const int k = used[static_cast<size_t>(c.tab)]++;
    // The element is set first because that reloads the value list; the saved values are then
    // written into the box.
    SetElement(c.tab, k, c.condition.element);
    Row& row = At(c.tab, k);
    const bool is_range = c.condition.kind == "R";
    row.kind->setCurrentIndex(is_range ? 1 : 0);
    QStringList values;
    for (const std::string& v : c.condition.values) values << FromSjis(v);
    row.values->setEditText(values.join(QLatin1Char(',')));
    row.from->setText(FromSjis(c.condition.rangeFrom));
    row.to->setText(FromSjis(c.condition.rangeTo));
    // The exclude box shows the flag of the chosen test kind only: "N" checks it, and any other
    // value leaves it clear.
    row.exclude->setChecked((is_range ? c.condition.rangeFlag : c.condition.equalFlag) == "N");
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("アドレス帳の名前"), name_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("同じタブの条件はすべてを満たすもの、タブどうしはいずれかを満たすものを抽出します"), this));
  layout->addWidget(tabs_, 1);
  layout->addWidget(buttons);
  resize(860, 330);
}

// An element number not among the choices, including an untestable one, falls back to index 0, the
// unused entry, which loads no values.
void ConditionEditor::SetElement(int tab, int index, int element) {
  Row& row = At(tab, index);
  const int found = row.element->findData(element);
  row.element->setCurrentIndex(found < 0 ? 0 : found);
  LoadValues(row);
}

void ConditionEditor::LoadValues(Row& row) {
  // The text is saved because clear() empties the box; setCurrentIndex(-1) leaves no item chosen
  // before the text is put back, so switching elements keeps what was typed.
  const QString typed = row.values->currentText();
  row.values->clear();
  const int element = row.element->currentData().toInt();
  if (element >= 0 && ctx_.db != nullptr) {
    std::vector<std::string> distinct;
    // Blank distinct values are skipped below so the list holds no empty item.
    ctx_.db->GetDBElementGroupBy(element, distinct, 0);
    for (const std::string& v : distinct) {
      if (!v.empty()) row.values->addItem(FromSjis(v));
    }
  }
  row.values->setCurrentIndex(-1);
  row.values->setEditText(typed);
}

// out is cleared first; after a false return it still holds the rows accepted before the failing
// one.
bool ConditionEditor::Conditions(std::vector<TabCondition>* out) {
  out->clear();
  for (int tab = 0; tab < 3; ++tab) {
    for (int k = 0; k < 5; ++k) {
      Row& row = At(tab, k);
      const int element = row.element->currentData().toInt();
      if (element < 0) continue;
      const QString where = QStringLiteral("条件%1の%2行目（%3）").arg(tab + 1).arg(k + 1).arg(row.element->currentText());
      TabCondition c;
      c.tab = tab;
      c.condition.element = element;
      // kind comes from the combo data, "E" or "R"; a checked exclude box becomes "N", otherwise
      // "Y", and it is stored only in the flag of the chosen test.
      c.condition.kind = ToSjis(row.kind->currentData().toString());
      const std::string flag = row.exclude->isChecked() ? "N" : "Y";
      std::string text;
      QString bad;
      if (c.condition.kind == "R") {
        c.condition.rangeFlag = flag;
        // Both bounds are trimmed and must convert strictly to code page 932; one bound alone is
        // accepted, but both empty is refused below.
        if (!ToSjisStrict(row.from->text().trimmed(), &c.condition.rangeFrom, &bad) ||
            !ToSjisStrict(row.to->text().trimmed(), &c.condition.rangeTo, &bad)) {
          TellUser(prompts_, NotSjisMessage(bad), windowTitle(), MB_OK | MB_ICONWARNING);
          return false;
        }
        if (c.condition.rangeFrom.empty() && c.condition.rangeTo.empty()) {
          TellUser(prompts_, where + QStringLiteral("：範囲の開始か終了を入力してください"), windowTitle(),
                   MB_OK | MB_ICONWARNING);
          return false;
        }
      } else {
        c.condition.equalFlag = flag;
        // Values split at commas with empty parts dropped, so "a,,b" gives the two values a and b;
        // each is trimmed and converted strictly.
        for (const QString& v : row.values->currentText().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
          if (!ToSjisStrict(v.trimmed(), &text, &bad)) {
            TellUser(prompts_, NotSjisMessage(bad), windowTitle(), MB_OK | MB_ICONWARNING);
            return false;
          }
          c.condition.values.push_back(text);
        }
        // A value test with nothing left after the split, for example the text ",", is refused.
        if (c.condition.values.empty()) {
          TellUser(prompts_, where + QStringLiteral("：値を選ぶか入力してください"), windowTitle(),
                   MB_OK | MB_ICONWARNING);
          return false;
        }
      }
      out->push_back(c);
    }
  }
  return true;
}
