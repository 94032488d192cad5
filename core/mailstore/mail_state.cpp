/*
 * Maps each one-letter mail state to its display text, its bit and the views that select it
 * through the single table kStates, which FindState searches by exact comparison. MailViewSelects,
 * MailStateText and MailStateBit all go through that lookup, so a new state needs only one new
 * row. History states and open flags are mapped by their own fixed comparisons, and FormatOpenRate
 * turns two counts into a percentage text.
 */
#include "mailstore/mail_state.h"

#include <cstdio>
#include <cstring>

namespace {

struct StateRow {
  const char* letter;
  const char* text;
  int bit;
  // The views that select the state.
  bool all, drafts, waiting, sent;
};

// Each bit is a distinct power of two, so several states can be combined into one mask.
const StateRow kStates[] = {
    {"D", "下書き", 1, true, true, false, false},
    {"W", "送信待ち", 2, true, false, true, false},
    {"R", "再送信待ち", 4, true, false, true, false},
    {"A", "送信中", 8, true, false, true, false},
    {"I", "送信中断中", 16, true, false, true, false},
    {"C", "送信済み", 32, true, false, false, true},
    {"E", "エラー", 64, true, false, false, true},
    {"S", "削除済み", 128, false, false, false, false},
};

// Linear search over the eight rows; null or any text that is not exactly one of the letters gives
// null.
const StateRow* FindState(const char* state) {
  if (state == nullptr) return nullptr;
  for (const StateRow& row : kStates) {
    if (std::strcmp(row.letter, state) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

bool MailViewSelects(const char* view, const char* state) {
  const StateRow* row = FindState(state);
  if (row == nullptr || view == nullptr) return false;
  // VALL and VREP read the same column, so "S" is excluded from both.
  if (std::strcmp(view, kMailViewAll) == 0 || std::strcmp(view, kMailViewReport) == 0) {
    return row->all;
  }
  if (std::strcmp(view, kMailViewDrafts) == 0) return row->drafts;
  if (std::strcmp(view, kMailViewWaiting) == 0) return row->waiting;
  if (std::strcmp(view, kMailViewSent) == 0) return row->sent;
  return false;
}

std::string MailStateText(const std::string& state) {
  const StateRow* row = FindState(state.c_str());
  // Unknown text passes through unchanged, so "X" is shown as "X".
  return row != nullptr ? row->text : state;
}

int MailStateBit(const std::string& state) {
  const StateRow* row = FindState(state.c_str());
  return row != nullptr ? row->bit : 0;
}

std::string HistoryStateText(const std::string& state) {
  if (state == "W") return "送信待ち";
  if (state == "C") return "送信済み";
  if (state == "E") return "エラー";
  return state;
}

std::string HistoryOpenFlagText(const std::string& flag) {
  if (flag == "Y") return "有";
  if (flag == "N") return "無";
  return flag;
}

std::string FormatOpenRate(int sentOpen, int sentAll) {
  double rate = 0.0;
  // Example: 3 opened of 8 sent gives 37.5, shown as "37.5 %"; testing sentAll first avoids a
  // division by zero.
  if (sentOpen != 0 && sentAll != 0) rate = static_cast<double>(sentOpen) / sentAll * 100.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3.1f %%", rate);
  return buf;
}
