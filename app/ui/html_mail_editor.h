// HtmlMailEditor: the HTML-mail editor ("HTMLメール作成").
//
// A subject, the rich text (bold, colour, size, links, images by URL), the
// plain-text alternative and a preview; the destination and reserved time
// as in the text editor. Merge fields are inserted as text, so the stored
// HTML carries them escaped ("&lt;%名前(姓)%&gt;"), the form the merge of
// an HTML mail looks for. Before it is stored the HTML is freed of the
// editing component's own styling; the shell stores subject, plain text and
// HTML as one EML text and reads it back with the EML decoder.
#pragma once

#include <QDialog>
#include <string>

#include "mail_editor.h"

class QTextBrowser;
class QTextEdit;

// The rich text's HTML as stored: the body's content without the editing
// component's private properties ("-qt-..."), its meta and style blocks, in
// a plain HTML document that declares Shift-JIS.
QString StorableHtml(const QString& editor_html);

class HtmlMailEditor : public MailEditorDialog {
  Q_OBJECT

 public:
  HtmlMailEditor(const MailContext& ctx, Prompts& prompts, int mail_id, int copy_source = -1,
                 QWidget* parent = nullptr);
  ~HtmlMailEditor() override;

  int Save();
  // Fills the editor from an EML text (a file named on the command line).
  void LoadEml(const std::string& eml);
  void InsertField(int element) override;
  void ToggleBold();
  void SetColour(const QColor& colour);
  void SetPointSize(int size);
  void InsertLink(const QString& url, const QString& text);
  void InsertImage(const QString& url);
  // The plain alternative made from the rich text.
  void PlainFromRich();
  void RefreshPreview();

  QLineEdit* SubjectEdit() const { return subject_; }
  QTextEdit* RichEdit() const { return rich_; }
  QPlainTextEdit* PlainEdit() const { return plain_; }
  QTextBrowser* Preview() const { return preview_; }
  QComboBox* DestinationBox() const { return destination_; }
  QDateTimeEdit* ReserveEdit() const { return reserve_; }

 private:
  void Load();
  void FillFromEml(const std::string& eml);

  QLineEdit* subject_;
  QTextEdit* rich_;
  QPlainTextEdit* plain_;
  QTextBrowser* preview_;
  QComboBox* destination_;
  DestinationChooser chooser_;
  QDateTimeEdit* reserve_;
  QPushButton* save_button_;
};
