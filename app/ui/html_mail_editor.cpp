/*
 * Implements the HTML mail editor on top of MailEditorDialog, with a rich-text tab, a plain-text
 * alternative and a preview. Load reads the starting mail through the base class and decodes its
 * stored EML into the three text fields. It then fills the destination chooser and, for an
 * existing mail, either marks the mail open or makes every input read-only. The formatting buttons
 * act on the rich editor's cursor. Save converts the subject, the plain text and the cleaned HTML
 * to Shift-JIS with CRLF line ends and hands them to the shell's save, after which AfterSave
 * updates the ID, the mark and the destination list. StorableHtml does the cleanup for both the
 * preview and the stored HTML, so the preview matches what is saved.
 */
#include "html_mail_editor.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "mailstore/one_mail_maker.h"
#include "mime/eml_file_decoder.h"
#include "mime/mail_word_insert.h"
#include "shell/mail_save.h"
#include "shell/prompts.h"
#include "sjis.h"

// Takes the text between the body tags, matching greedily across lines, or the whole input when no
// body tag matches. For example, "<html><body><p>A</p></body></html>" gives "<p>A</p>" inside a
// new document.
QString StorableHtml(const QString& editor_html) {
  QString body = editor_html;
  const QRegularExpression body_re(QStringLiteral("<body[^>]*>(.*)</body>"),
                                   QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = body_re.match(editor_html);
  if (m.hasMatch()) body = m.captured(1);
  body.remove(QStringLiteral("<!--StartFragment-->"));
  body.remove(QStringLiteral("<!--EndFragment-->"));
  // The component's private properties mean nothing to a mail reader.
  body.remove(QRegularExpression(QStringLiteral("-qt-[a-z-]+:[^;\"]*;?")));
  // Runs after the property removal, so a style attribute that it left empty, such as
  // style="-qt-block-indent:0;", disappears as well.
  body.remove(QRegularExpression(QStringLiteral("\\s*style=\"\\s*\"")));
  // Uses CRLF line ends throughout, and the declared charset matches the Shift-JIS conversion done
  // in Save.
  return QStringLiteral(
             "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"></head>\r\n"
             "<body>\r\n%1\r\n</body></html>\r\n")
      .arg(body.trimmed());
}

HtmlMailEditor::HtmlMailEditor(const MailContext& ctx, Prompts& prompts, int mail_id, int copy_source,
                               QWidget* parent)
    : MailEditorDialog(ctx, prompts, mail_id, copy_source, QStringLiteral("HTMLメール作成"), parent),
      subject_(new QLineEdit(this)),
      rich_(new QTextEdit(this)),
      plain_(new QPlainTextEdit(this)),
      preview_(new QTextBrowser(this)),
      destination_(new QComboBox(this)),
      chooser_(destination_),
      reserve_(new QDateTimeEdit(this)) {
  setObjectName(QStringLiteral("htmlMailEditor"));
  rich_->setAcceptRichText(true);
  preview_->setOpenExternalLinks(false);
  reserve_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
  reserve_->setCalendarPopup(true);

  // MakeFieldButton fills the new menu with one action per merge field; the dialog owns the menu.
  QToolButton* field_button = MakeFieldButton(new QMenu(this));
  auto* bold = new QPushButton(QStringLiteral("太字(&B)"), this);
  connect(bold, &QPushButton::clicked, this, &HtmlMailEditor::ToggleBold);
  auto* colour = new QPushButton(QStringLiteral("文字色(&O)..."), this);
  connect(colour, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(rich_->textColor(), this, QStringLiteral("文字色"));
    if (c.isValid()) SetColour(c);
  });
  auto* size = new QComboBox(this);
  for (int pt : {8, 10, 12, 14, 18, 24, 36}) size->addItem(QString::number(pt), pt);
  // Only the combo's display starts at 10. The editor's size changes only when the user activates
  // an entry.
  size->setCurrentText(QStringLiteral("10"));
  connect(size, &QComboBox::activated, this, [this, size](int index) { SetPointSize(size->itemData(index).toInt()); });
  auto* link = new QPushButton(QStringLiteral("リンク(&L)..."), this);
  connect(link, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString url = QInputDialog::getText(this, QStringLiteral("リンクの挿入"), QStringLiteral("URL"),
                                              QLineEdit::Normal, QStringLiteral("https://"), &ok);
    // A cancelled or empty URL inserts nothing. With a selection, the selected text becomes the
    // link text; otherwise the URL itself is shown.
    if (!ok || url.isEmpty()) return;
    const QString shown = rich_->textCursor().hasSelection() ? rich_->textCursor().selectedText() : url;
    InsertLink(url, shown);
  });
  auto* image = new QPushButton(QStringLiteral("画像(&G)..."), this);
  connect(image, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString url = QInputDialog::getText(this, QStringLiteral("画像の挿入"), QStringLiteral("画像のURL"),
                                              QLineEdit::Normal, QStringLiteral("https://"), &ok);
    if (ok && !url.isEmpty()) InsertImage(url);
  });
  auto* make_plain = new QPushButton(QStringLiteral("HTMLからテキストを作成(&M)"), this);
  connect(make_plain, &QPushButton::clicked, this, &HtmlMailEditor::PlainFromRich);

  auto* tabs = new QTabWidget(this);
  tabs->addTab(rich_, QStringLiteral("HTML"));
  tabs->addTab(plain_, QStringLiteral("テキスト"));
  tabs->addTab(preview_, QStringLiteral("プレビュー"));
  connect(tabs, &QTabWidget::currentChanged, this, [this, tabs](int index) {
    // The preview is rebuilt only when its tab is shown, not on every keystroke.
    if (tabs->widget(index) == preview_) RefreshPreview();
  });

  save_button_ = new QPushButton(QStringLiteral("保存(&A)"), this);
  connect(save_button_, &QPushButton::clicked, this, [this] {
    if (Save() == MAILSAVE_SAVED) accept();
  });
  auto* close_button = new QPushButton(QStringLiteral("閉じる(&C)"), this);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);

  auto* head = new QFormLayout;
  head->addRow(QStringLiteral("宛先(&D)"), destination_);
  head->addRow(QStringLiteral("送信予定日時(&R)"), reserve_);
  head->addRow(QStringLiteral("タイトル(&S)"), subject_);
  auto* tools = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{field_button, bold, colour, size, link, image, make_plain}) {
    tools->addWidget(w);
  }
  tools->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_button_);
  buttons->addWidget(close_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addLayout(tools);
  layout->addWidget(tabs, 1);
  layout->addLayout(buttons);
  resize(720, 560);
  // The modified_ connections are made after Load, so filling the fields from the stored mail does
  // not count as an edit.
  Load();
  connect(subject_, &QLineEdit::textEdited, this, [this] { modified_ = true; });
  connect(rich_, &QTextEdit::textChanged, this, [this] { modified_ = true; });
  connect(plain_, &QPlainTextEdit::textChanged, this, [this] { modified_ = true; });
  connect(destination_, &QComboBox::currentIndexChanged, this, [this] { modified_ = true; });
}

HtmlMailEditor::~HtmlMailEditor() = default;

void HtmlMailEditor::FillFromEml(const std::string& eml) {
  EmlFileDecoder decoder;
  // Any decode result other than 1 leaves all three fields untouched.
  if (decoder.EmlDecode(eml) != 1) return;
  subject_->setText(FromSjis(decoder.GetSubject()));
  plain_->setPlainText(SjisToEditorText(decoder.GetPlainText()));
  // The HTML goes in as it is stored, so merge fields escaped in it appear as their literal text.
  rich_->setHtml(FromSjis(decoder.GetHtmlText()));
}

void HtmlMailEditor::LoadEml(const std::string& eml) { FillFromEml(eml); }

void HtmlMailEditor::Load() {
  OneMail mail;
  const bool stored = ReadStartingMail(&mail);
  // Only the first body is decoded, and it holds the whole EML text.
  if (stored && !mail.bodies.empty()) FillFromEml(mail.bodies[0]);
  QString kept = FromSjis(mail.address);
  // For a copy, the loaded mail is reset to its initial values, including the reserved time, and
  // the destination comes from CopyDestination.
  if (copy_source_ >= 0) {
    InitOneMail(mail);
    kept = CopyDestination();
  }
  chooser_.Fill(ctx_, kept);
  reserve_->setDateTime(ToQDateTime(mail.reserveDate));
  // When TakeOpenMail fails, the mail can still be viewed, but every input and the save button are
  // disabled.
  if (mail_id_ >= 0 && !TakeOpenMail()) {
    subject_->setReadOnly(true);
    rich_->setReadOnly(true);
    plain_->setReadOnly(true);
    destination_->setEnabled(false);
    reserve_->setEnabled(false);
    save_button_->setEnabled(false);
  }
}

void HtmlMailEditor::InsertField(int element) {
  if (read_only_) return;
  // As text: the HTML then holds the field escaped, as the merge expects.
  const QString field = FromSjis(MailWordInsert::itsMailInsertDefinition[element].insertString);
  // The focused field receives the insertion: plain text first, then the subject. Otherwise the
  // rich text gets it, including when a toolbar button holds the focus.
  if (plain_->hasFocus()) {
    plain_->insertPlainText(field);
  } else if (subject_->hasFocus()) {
    subject_->insert(field);
  } else {
    rich_->insertPlainText(field);
  }
}

void HtmlMailEditor::ToggleBold() {
  // Any weight at or above bold counts as bold and turns normal; any lighter weight becomes bold.
  rich_->setFontWeight(rich_->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
}

void HtmlMailEditor::SetColour(const QColor& colour) { rich_->setTextColor(colour); }

void HtmlMailEditor::SetPointSize(int size) { rich_->setFontPointSize(size); }

void HtmlMailEditor::InsertLink(const QString& url, const QString& text) {
  // Both parts are escaped, so a '"' or '&' in the URL or the text cannot end the attribute or the
  // element early.
  rich_->textCursor().insertHtml(
      QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
}

void HtmlMailEditor::InsertImage(const QString& url) {
  rich_->textCursor().insertHtml(QStringLiteral("<img src=\"%1\">").arg(url.toHtmlEscaped()));
}

void HtmlMailEditor::PlainFromRich() {
  // An image stands in the rich text as the object replacement character,
  // which no mail charset can carry; the plain alternative goes without it.
  QString text = rich_->toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);
  plain_->setPlainText(text);
}

void HtmlMailEditor::RefreshPreview() { preview_->setHtml(StorableHtml(rich_->toHtml())); }

int HtmlMailEditor::Save() {
  if (read_only_) return MAILSAVE_STOPPED;
  MailSaveRequest request;
  request.draft.html = true;
  QString subject = subject_->text();
  // Carriage returns are dropped and line feeds become spaces, so "A\r\nB" is stored as "A B".
  subject.remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Merge fields escaped by the HTML stay recognisable; the subject and the
  // plain text carry them as typed.
  if (!EditorTextToSjis(subject, prompts_, &request.draft.subjects[0]) ||
      !EditorTextToSjis(plain_->toPlainText(), prompts_, &request.draft.bodies[0]) ||
      !EditorTextToSjis(StorableHtml(rich_->toHtml()), prompts_, &request.html_body)) {
    // Any conversion failure stops the save before the shell is called; EditorTextToSjis has
    // already warned the user.
    return MAILSAVE_STOPPED;
  }
  int id = -1;
  const int result = SaveThroughShell(request, chooser_, reserve_, &id);
  // Called for every result: it does nothing when id < 0, and for a result other than
  // MAILSAVE_SAVED it only adopts the ID.
  AfterSave(id, result, request.draft.destination, chooser_);
  return result;
}
