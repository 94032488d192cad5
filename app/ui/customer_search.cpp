/*
 * Searches the customer table for one element's value, forward or backward, and remembers the ID
 * it found so that a later search can continue from there. The constructor fills the element combo
 * with searchable elements only, and each item carries its element number as data. Find converts
 * the key to Shift-JIS and asks CDatabaseEdit for a match; on success it stores the ID and emits
 * Found. Editing the element or the key resets last_found_, so a "next" search after a change
 * starts again from the table's edge.
 */
#include "customer_search.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "customers/database_edit.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

// Elements 23 to 27 and 48 to 52 are never offered; every other element number is.
bool Searchable(int element) {
  return !((element >= 23 && element <= 27) || (element >= 48 && element <= 52));
}

}  // namespace

CustomerSearchDialog::CustomerSearchDialog(QWidget* parent, CDatabaseEdit& db, Prompts& prompts,
                                           const QStringList& names)
    : QDialog(parent), db_(db), prompts_(prompts) {
  setWindowTitle(QStringLiteral("個人情報の検索"));
  auto* form = new QFormLayout(this);
  element_ = new QComboBox(this);
  // Both bounds apply: a short names list leaves the later elements out, and names past
  // kCustomerElementNumber are ignored.
  for (int e = 0; e < names.size() && e < kCustomerElementNumber; ++e) {
    if (Searchable(e)) element_->addItem(names[e], e);
  }
  // If the e-mail element was filtered out or has no name, findData gives -1 and the combo keeps
  // its first item.
  SetElement(kElementEMail);
  key_ = new QLineEdit(this);
  auto* directions = new QHBoxLayout;
  forward_ = new QRadioButton(QStringLiteral("前方へ(&F)"), this);
  backward_ = new QRadioButton(QStringLiteral("後方へ(&B)"), this);
  forward_->setChecked(true);
  directions->addWidget(forward_);
  directions->addWidget(backward_);
  form->addRow(QStringLiteral("検索する項目"), element_);
  form->addRow(QStringLiteral("検索する文字列"), key_);
  form->addRow(QStringLiteral("方向"), directions);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* find = buttons->addButton(QStringLiteral("検索(&S)"), QDialogButtonBox::ActionRole);
  QPushButton* next = buttons->addButton(QStringLiteral("次を検索(&N)"), QDialogButtonBox::ActionRole);
  buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
  find->setDefault(true);
  connect(find, &QPushButton::clicked, this, [this] { Find(false); });
  connect(next, &QPushButton::clicked, this, [this] { Find(true); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  // A changed question starts again from the start of the table.
  connect(element_, &QComboBox::currentIndexChanged, this, [this] { last_found_ = -1; });
  connect(key_, &QLineEdit::textChanged, this, [this] { last_found_ = -1; });
}

// An element number that is unknown or unsearchable is ignored, so the current choice stays.
void CustomerSearchDialog::SetElement(int element) {
  const int i = element_->findData(element);
  if (i >= 0) element_->setCurrentIndex(i);
}
void CustomerSearchDialog::SetKey(const QString& key) { key_->setText(key); }
void CustomerSearchDialog::SetBackward(bool backward) {
  (backward ? backward_ : forward_)->setChecked(true);
}

int CustomerSearchDialog::Find(bool next) {
  std::string key;
  QString bad;
  // A key that Shift-JIS cannot carry is refused before any search, and the message names the
  // offending text.
  if (!ToSjisStrict(key_->text(), &key, &bad)) {
    prompts_.MessageBox(ToSjis(NotSjisMessage(bad)).c_str(), ToSjis(windowTitle()).c_str(), MB_OK | MB_ICONSTOP);
    return -1;
  }
  const int element = element_->currentData().toInt();
  // A start of -1 asks for a search from the table's edge; otherwise the search continues past
  // last_found_.
  const int start = next ? last_found_ : -1;
  // The last argument is 1 for backward and 0 for forward.
  int id = db_.SearchCustomerOneElement(element, key, start, backward_->isChecked() ? 1 : 0);
  if (id == -6) {
    // The customer found last is gone (deleted for good by a restore or an
    // import meanwhile): start again from the end of the table.
    id = db_.SearchCustomerOneElement(element, key, -1, backward_->isChecked() ? 1 : 0);
  }
  if (id < 0) {
    // The wording depends on whether something was found before. For example, after ID 12 was
    // found, a failing next search says there are no further matches rather than none at all.
    const QString text = next && last_found_ >= 0 ? QStringLiteral("これ以上該当する個人情報はありません")
                                                  : QStringLiteral("該当する個人情報は見つかりませんでした");
    prompts_.MessageBox(ToSjis(text).c_str(), ToSjis(windowTitle()).c_str(), MB_OK | MB_ICONINFORMATION);
    return -1;
  }
  last_found_ = id;
  Q_EMIT Found(id);
  return id;
}
