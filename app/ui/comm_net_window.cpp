/*
 * Status window of a mail send and receive cycle. A QtCommStatusSink emits signals from the cycle,
 * and Attach connects them with queued connections. Each update stores one value and calls Redraw,
 * which recomputes every label and the bar from the stored state. Received mails are counted in
 * five slots ordered like kCategories. The cancel button and closing the window both emit
 * cancelRequested while running_ is set; cycleEnded clears it and disables the button.
 */
#include "comm_net_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "sjis.h"

namespace {

// Categories in the order the window lists them, with their names.
struct CategoryRow {
  int category;
  const char* name;
};
constexpr CategoryRow kCategories[] = {
    {CATEGORY_REGISTRATION, "自動登録"}, {CATEGORY_REFUSAL, "自動受信拒否"},
    {CATEGORY_RETURNED, "エラーメール"}, {CATEGORY_READ_RECEIPT, "開封通知"},
    {CATEGORY_UNRELATED, "無関係"},
};

// Linear search returning the index in kCategories, shared by counts_ and count_labels_.
int SlotOf(int category) {
  for (int i = 0; i < 5; ++i) {
    if (kCategories[i].category == category) return i;
  }
  return 4;  // any other value counts as unrelated
}

// The bar runs 0..32767; totals above that are scaled down.
constexpr int kBarMax = 32767;

}  // namespace

// The counters appear only in the receiving and sending lines; for example, receiving with 3 and
// 10 gives 3/10通受信.
QString PhaseLine(int phase, int processed, int total) {
  switch (phase) {
    case PHASE_IDLE: return QStringLiteral("無通信モード");
    case PHASE_RECEIVING: return QStringLiteral("%1/%2通受信").arg(processed).arg(total);
    case PHASE_POP_BEFORE_SMTP: return QStringLiteral("送信前、受信サーバ接続");
    case PHASE_SENDING: return QStringLiteral("%1/%2通送信").arg(processed).arg(total);
    case PHASE_AUTO_DIAL: return QStringLiteral("自動ダイアルアップ接続");
    case PHASE_MANUAL_DIAL: return QStringLiteral("手動ダイアルアップ接続");
    default: return QStringLiteral("未定義の動作です");
  }
}

QString StatusLine(int phase, int mail_id, const QString& text) {
  // The ID prefix is added only while sending and once an ID has arrived; -1, as set by Reset,
  // means none.
  if (phase == PHASE_SENDING && mail_id != -1) return QStringLiteral("[ID: %1] %2").arg(mail_id).arg(text);
  return text;
}

// Shift JIS text from the cycle is converted before it is emitted.
void QtCommStatusSink::StatusText(const std::string& text) { Q_EMIT statusText(FromSjis(text)); }

CommNetWindow::CommNetWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("commNet"));
  setWindowTitle(QStringLiteral("Lorwen メール送受信状況"));
  auto* layout = new QVBoxLayout(this);
  phase_line_ = new QLabel(this);
  phase_line_->setObjectName(QStringLiteral("phase"));
  QFont bold = phase_line_->font();
  bold.setBold(true);
  phase_line_->setFont(bold);
  status_line_ = new QLabel(this);
  status_line_->setObjectName(QStringLiteral("status"));
  status_line_->setMinimumWidth(380);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, kBarMax);
  bar_->setTextVisible(false);
  layout->addWidget(phase_line_);
  layout->addWidget(status_line_);
  layout->addWidget(bar_);
  auto* box = new QGroupBox(QStringLiteral("受信したメール"), this);
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < 5; ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(kCategories[i].name), box), i, 0);
    count_labels_[i] = new QLabel(box);
    count_labels_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(count_labels_[i], i, 1);
  }
  layout->addWidget(box);
  cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(cancel_);
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (running_) Q_EMIT cancelRequested();
  });
  Reset();
}

void CommNetWindow::Attach(QtCommStatusSink* sink) {
  const auto q = Qt::QueuedConnection;
  // Every connection is queued, so the slots run later in the window's event loop rather than
  // inside the emitting call.
  connect(sink, &QtCommStatusSink::cycleStarted, this, [this] { running_ = true; cancel_->setEnabled(true); }, q);
  connect(sink, &QtCommStatusSink::cycleEnded, this, &CommNetWindow::OnCycleEnd, q);
  connect(sink, &QtCommStatusSink::statusText, this, &CommNetWindow::OnStatusText, q);
  connect(sink, &QtCommStatusSink::total, this, &CommNetWindow::OnTotal, q);
  connect(sink, &QtCommStatusSink::processed, this, &CommNetWindow::OnProcessed, q);
  connect(sink, &QtCommStatusSink::phaseChanged, this, &CommNetWindow::OnPhase, q);
  connect(sink, &QtCommStatusSink::categoryCounted, this, &CommNetWindow::OnCategory, q);
  connect(sink, &QtCommStatusSink::mailId, this, &CommNetWindow::OnMailId, q);
}

// Leaves the window running, with zero counts and a bar scale of 1, ready for a new cycle before
// cycleStarted arrives.
void CommNetWindow::Reset() {
  phase_ = PHASE_IDLE;
  total_ = 0;
  processed_ = 0;
  mail_id_ = -1;
  scale_ = 1.0;
  running_ = true;
  status_.clear();
  counts_.fill(0);
  cancel_->setEnabled(true);
  Redraw();
}

int CommNetWindow::Count(int category) const { return counts_[SlotOf(category)]; }

QString CommNetWindow::CountText(int category) const { return count_labels_[SlotOf(category)]->text(); }

void CommNetWindow::OnStatusText(const QString& text) {
  status_ = text;
  Redraw();
}

// Totals up to kBarMax are shown one to one; larger totals keep the maximum at kBarMax and scale
// processed counts. For example, total 65534 gives scale 0.5, so 1000 processed draws 500. A total
// of zero or less sets the maximum to kBarMax.
void CommNetWindow::OnTotal(int count) {
  total_ = count;
  scale_ = count <= kBarMax ? 1.0 : static_cast<double>(kBarMax) / count;
  bar_->setMaximum(count <= kBarMax ? (count > 0 ? count : kBarMax) : kBarMax);
  Redraw();
}

void CommNetWindow::OnProcessed(int count) {
  processed_ = count;
  Redraw();
}

void CommNetWindow::OnPhase(int phase) {
  phase_ = phase;
  Redraw();
}

void CommNetWindow::OnCategory(int category) {
  ++counts_[SlotOf(category)];
  Redraw();
}

void CommNetWindow::OnMailId(int id) {
  mail_id_ = id;
  Redraw();
}

void CommNetWindow::OnCycleEnd() {
  running_ = false;
  cancel_->setEnabled(false);
  Redraw();
}

void CommNetWindow::closeEvent(QCloseEvent* event) {
  // The window lives as long as its cycle; closing it asks the cycle to stop.
  if (running_) {
    Q_EMIT cancelRequested();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void CommNetWindow::Redraw() {
  phase_line_->setText(PhaseLine(phase_, processed_, total_));
  status_line_->setText(StatusLine(phase_, mail_id_, status_));
  const int value = static_cast<int>(processed_ * scale_);
  // Clamped to the bar's maximum, for example when processed runs past the total.
  bar_->setValue(std::min(value, bar_->maximum()));
  // Every count label is rewritten on each redraw, so the labels always match counts_.
  for (int i = 0; i < 5; ++i) count_labels_[i]->setText(QStringLiteral("%1通").arg(counts_[i]));
}
