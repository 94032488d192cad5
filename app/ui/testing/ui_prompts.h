// UiPrompts: the test side of Prompts for window tests. Each question
// is recorded (text and caption converted to QString, "\r\n" as in the
// source) and answered from a script; an unscripted question gets the
// default button's answer, so a missing answer shows up as a wrong
// assertion, never as a hang.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/prompts.h"
#include "sjis.h"

struct AskedBox {
  QString text;
  QString caption;
  unsigned type = 0;
};

class UiPrompts : public Prompts {
 public:
  int MessageBox(const char* text, const char* caption, unsigned type) override {
    std::lock_guard<std::mutex> lock(mu_);
    asked_.push_back({FromSjis(text ? text : ""), FromSjis(caption ? caption : ""), type});
    if (answers_.empty()) return DefaultAnswer(type);
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  int ChooseFile(FileChoice* choice) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (files_.empty()) return IDCANCEL;
    choice->path = files_.front();
    files_.pop_front();
    return IDOK;
  }
  int ChooseFolder(const char*, const std::string&, std::string* path) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (files_.empty()) return IDCANCEL;
    *path = files_.front();
    files_.pop_front();
    return IDOK;
  }
  int PromptText(const char*, const char*, bool, std::string* answer) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (texts_.empty()) return IDCANCEL;
    *answer = texts_.front();
    texts_.pop_front();
    return IDOK;
  }

  // Answers for the next message boxes, in order.
  void Answer(std::initializer_list<int> answers) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_.insert(answers_.end(), answers);
  }
  // Paths (Shift-JIS) for the next file or folder choices.
  void ChooseFiles(std::initializer_list<std::string> paths) {
    std::lock_guard<std::mutex> lock(mu_);
    files_.insert(files_.end(), paths);
  }
  void Type(std::initializer_list<std::string> texts) {
    std::lock_guard<std::mutex> lock(mu_);
    texts_.insert(texts_.end(), texts);
  }
  std::vector<AskedBox> Asked() const {
    std::lock_guard<std::mutex> lock(mu_);
    return asked_;
  }
  QStringList Captions() const {
    QStringList out;
    for (const AskedBox& b : Asked()) out << b.caption;
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    asked_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<AskedBox> asked_;
  std::deque<int> answers_;
  std::deque<std::string> files_;
  std::deque<std::string> texts_;
};
