/*
 * Shows one customer's fields on tabbed pages, copies the stored texts into the inputs and writes
 * them back through SaveCustomer. The constructor loads the record into original_. BuildPages
 * creates one input per element and records its tab in page_of_, and Fill puts each stored text
 * into its input. Save starts from original_, replaces each element that has an input with its
 * text converted strictly to Shift-JIS, and lets SaveCustomer check and store the result; a
 * refusal focuses the offending field through Refuse and keeps the window open. CustomerDateField
 * gives back a stored date unchanged unless the user changes it.
 */
#include "customer_form.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "customers/database_edit.h"
#include "shell/customer_save.h"
#include "shell/customer_validation.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

const char* const kDateFormat = "yyyy/MM/dd";
const char* const kDateTimeFormat = "yyyy/MM/dd hh:mm:ss";

// Stored dates come from imports and older programs in several shapes:
// "2024/05/06 07:08:09", "2024/05/06", "2024/5/6".
QDateTime ParseStoredDate(const QString& text) {
  // The full date-time is tried first; otherwise only the text before the first space is tried as
  // a day, so "2024/5/6 7:8" still yields 2024/05/06 at midnight.
  const QString t = text.trimmed();
  QDateTime full = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
  if (full.isValid()) return full;
  const QString day = t.section(QLatin1Char(' '), 0, 0);
  for (const char* f : {"yyyy/MM/dd", "yyyy/M/d", "yyyy-MM-dd"}) {
    const QDate d = QDate::fromString(day, QString::fromLatin1(f));
    if (d.isValid()) return QDateTime(d, QTime(0, 0, 0));
  }
  // A null QDateTime means the text held no recognisable date, so SetText leaves the field
  // unticked.
  return {};
}

}  // namespace

CustomerDateField::CustomerDateField(bool with_time, QWidget* parent)
    : QWidget(parent), with_time_(with_time) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  check_ = new QCheckBox(QStringLiteral("日付あり"), this);
  picker_ = new QDateEdit(this);
  picker_->setDisplayFormat(QString::fromLatin1(kDateFormat));
  picker_->setCalendarPopup(true);
  // Today is only a starting point for the picker; while the box is unticked the picker stays
  // disabled and Text() returns no date.
  picker_->setDate(QDate::currentDate());
  picker_->setEnabled(false);
  layout->addWidget(check_);
  layout->addWidget(picker_, 1);
  setFocusProxy(picker_);
  // Any tick or date change marks the field touched, after which Text() builds its result from the
  // widgets instead of the stored text.
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    touched_ = true;
    picker_->setEnabled(on);
  });
  connect(picker_, &QDateEdit::dateChanged, this, [this] { touched_ = true; });
}

void CustomerDateField::SetText(const QString& stored) {
  stored_ = stored;
  const QDateTime d = ParseStoredDate(stored);
  {
    // Signals are blocked so that loading a stored value does not count as a user change; touched_
    // is reset afterwards for the same reason.
    const QSignalBlocker b1(check_), b2(picker_);
    check_->setChecked(d.isValid());
    picker_->setEnabled(d.isValid());
    if (d.isValid()) picker_->setDate(d.date());
  }
  touched_ = false;
}

void CustomerDateField::SetDate(const QDate& date) {
  // Unlike SetText, this runs with signals on and marks the field touched, so an invalid date
  // unticks the box and Text() then returns an empty string.
  check_->setChecked(date.isValid());
  if (date.isValid()) picker_->setDate(date);
  touched_ = true;
}

bool CustomerDateField::HasDate() const { return check_->isChecked(); }

QString CustomerDateField::Text() const {
  // An untouched field gives back exactly what was loaded, even shapes such as "2024/5/6" that the
  // picker would rewrite.
  if (!touched_) return stored_;
  if (!check_->isChecked()) return QString();
  if (!with_time_) return picker_->date().toString(QString::fromLatin1(kDateFormat));
  // A changed date keeps the time of day it had.
  QDateTime old = ParseStoredDate(stored_);
  // Example: a stored "2024/05/06 07:08:09" and a new pick of 2024/06/01 give "2024/06/01
  // 07:08:09"; with no parseable stored time, the result ends in 00:00:00.
  QTime time = old.isValid() ? old.time() : QTime(0, 0, 0);
  return QDateTime(picker_->date(), time).toString(QString::fromLatin1(kDateTimeFormat));
}

CustomerForm::CustomerForm(QWidget* parent, CDatabaseEdit& db, EnvManager* env, Prompts& prompts,
                           int id)
    : QDialog(parent), db_(db), env_(env), prompts_(prompts), is_new_(id < 0) {
  // original_ is reset first so that a failed load below never leaves a half-filled record.
  InitOneCustomer(original_);
  if (!is_new_ && db_.GetOneCustomerForEdit(original_, id) < 0) {
    // The customer went away meanwhile (another window, a restore): what
    // is typed becomes a new customer rather than one under the old ID.
    is_new_ = true;
    InitOneCustomer(original_);
  }
  setWindowTitle(is_new_ ? QStringLiteral("個人情報－新規追加") : QStringLiteral("個人情報－編集"));
  // Until a save succeeds, Saved() returns the loaded record.
  edited_ = original_;

  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);
  BuildPages();
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(QStringLiteral("保存して閉じる(&W)"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  save->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CustomerForm::Save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Fill runs after BuildPages because it iterates over the inputs created there.
  Fill();
  resize(std::max(sizeHint().width(), 560), sizeHint().height());  // every page tab in view
}

QWidget* CustomerForm::AddField(QWidget* page, int element, const QString& label, int type) {
  auto* form = static_cast<QFormLayout*>(page->layout());
  QWidget* field = nullptr;
  // The two mail flags become check boxes. The birthday gets a date field without time, while
  // extra attributes typed as dates get one with time.
  if (element == kElementDMOK || element == kElementOtherMailOK) {
    field = new QCheckBox(QStringLiteral("送付する"), page);
  } else if (type == kElementTypeDate || element == kElementBirthday) {
    field = new CustomerDateField(type == kElementTypeDate, page);
  } else {
    field = new QLineEdit(page);
  }
  form->addRow(label, field);
  fields_.insert(element, field);
  // The page is added with addTab only after all its fields, so the current tab count equals the
  // index the page will get.
  page_of_.insert(element, pages_->count());
  return field;
}

void CustomerForm::BuildPages() {
  // An element without a name gets an empty label.
  auto name = [](int element) {
    const char* n = CustomerElementName(element);
    return FromSjis(n != nullptr ? n : "");
  };
  auto new_page = [this](const QString& title) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return std::make_pair(page, title);
  };

  auto [basic, basic_title] = new_page(QStringLiteral("基本情報"));
  for (int e = kElementEMail; e <= kElementBirthday; ++e) AddField(basic, e, name(e), kElementTypeText);
  pages_->addTab(basic, basic_title);

  auto [address, address_title] = new_page(QStringLiteral("基本情報(住所等)"));
  for (int e = kElementZip1; e <= kElementOtherMailOK; ++e) {
    AddField(address, e, name(e), kElementTypeText);
    // The hint row is inserted right after the kElementPhone2 field.
    if (e == kElementPhone2) {
      static_cast<QFormLayout*>(address->layout())
          ->addRow(QString(), new QLabel(QStringLiteral("※市内局番以下で、[-]の有無は問いません"), address));
    }
  }
  pages_->addTab(address, address_title);

  const std::vector<ExtraAttributeInfo> extras = ReadExtraAttributes(db_);
  for (int half = 0; half < 2; ++half) {
    auto [page, title] = new_page(half == 0 ? QStringLiteral("拡張属性1[A～J]") : QStringLiteral("拡張属性2[K～T]"));
    for (int i = half * 10; i < half * 10 + 10; ++i) {
      const int element = kElementExtraA + i;
      // The options name an extra attribute when they hold a non-empty name for index i; otherwise
      // the element's own name is used. Indexes past the end of extras fall back to a plain text
      // field.
      QString label = static_cast<size_t>(i) < extras.size() && !extras[i].name.empty()
                          ? FromSjis(extras[i].name)
                          : name(element);
      const int type = static_cast<size_t>(i) < extras.size() ? extras[i].type : kElementTypeText;
      // Example: an extra attribute typed as a number is shown with its name followed by " (数値)".
      if (type == kElementTypeNumber) label += QStringLiteral(" (数値)");
      AddField(page, element, label, type);
    }
    // Each extra page holds ten fields, so it is wrapped in a scroll area.
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    pages_->addTab(scroll, title);
  }
}

void CustomerForm::Fill() {
  for (auto it = fields_.constBegin(); it != fields_.constEnd(); ++it) {
    // The stored Shift-JIS text of each element is decoded once and given to whichever kind of
    // input the element has.
    const QString text = FromSjis(original_.GetElement(it.key()));
    if (auto* line = qobject_cast<QLineEdit*>(it.value())) {
      line->setText(text);
    } else if (auto* date = qobject_cast<CustomerDateField*>(it.value())) {
      date->SetText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(it.value())) {
      // Any text but "N", including an empty one, shows as ticked.
      check->setChecked(text != QLatin1String("N"));
    }
  }
}

void CustomerForm::FocusElement(int element) {
  QWidget* field = Field(element);
  if (field == nullptr) return;
  // Tab 0 is used for an element with no recorded page.
  pages_->setCurrentIndex(page_of_.value(element, 0));
  field->setFocus(Qt::OtherFocusReason);
  // A line edit has its whole text selected so the user can retype it at once.
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
}

void CustomerForm::Refuse(const std::string& text, const std::string& caption, unsigned icon,
                          int element) {
  FocusElement(element);
  prompts_.MessageBox(text.c_str(), caption.c_str(), MB_OK | icon);
  FocusElement(element);  // the box took the focus while it was shown
}

void CustomerForm::Save() {
  // Starting from original_ keeps elements that have no input as they were loaded.
  OneCustomer edited = original_;
  for (auto it = fields_.constBegin(); it != fields_.constEnd(); ++it) {
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(it.value())) {
      text = line->text();
    } else if (auto* date = qobject_cast<CustomerDateField*>(it.value())) {
      text = date->Text();
    } else if (auto* check = qobject_cast<QCheckBox*>(it.value())) {
      // Check boxes are stored as "Y" or "N", the same pair that Fill reads back.
      text = check->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    }
    std::string sjis;
    QString bad;
    // The first input whose text has no Shift-JIS form stops the save before anything is written,
    // with that input focused and its text kept.
    if (!ToSjisStrict(text, &sjis, &bad)) {
      Refuse(ToSjis(NotSjisMessage(bad)), ToSjis(QStringLiteral("入力エラー")), MB_ICONSTOP, it.key());
      return;
    }
    edited.SetElement(it.key(), sjis);
  }
  CustomerCheckFailure failure;
  // A new customer passes null as the previous record; an edit passes the loaded one.
  const int result = SaveCustomer(db_, env_, is_new_ ? nullptr : &original_, edited, &failure);
  if (result == CUSTOMERSAVE_SAVED) {
    // edited_ changes only on success, so Saved() never returns a refused record.
    edited_ = edited;
    accept();
    return;
  }
  if (result == CUSTOMERSAVE_REFUSED) {
    Refuse(failure.text, failure.caption, failure.icon, failure.element);
    return;
  }
  // Any other result is a failure beyond the checks: the message is shown without focusing a field
  // and the window closes as Rejected.
  prompts_.MessageBox(failure.text.c_str(), failure.caption.c_str(), MB_OK | failure.icon);
  reject();
}
