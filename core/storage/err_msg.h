// CErrMsg: the last failure of one object, as a numeric code and the
// ready-to-show Japanese text that belongs to it.
//
// Every class of the library that can fail owns one CErrMsg; a failing
// operation returns its failure value and leaves the code and the text here.
// All texts come from one constant table inside the library (err_msg.cpp),
// so the code is the stable identity of a failure and the table holds its
// only wording. The program uses the same table for its engine codes.
//
// Not thread-safe: an object belongs to its owner and the owner's thread.
#pragma once

#include <string>

// One row of the message table: a code and its Shift-JIS text (printf-style,
// with %s placeholders only).
struct ERRCODE_ERRMSG_STRUCT {
  int code;
  const char* text;
};

class CErrMsg {
 public:
  // Code 0 and its text.
  CErrMsg();
  // The text of `code` from the table. A text with placeholders gets empty
  // strings for them, as no arguments can be passed here.
  explicit CErrMsg(int code);
  CErrMsg(const CErrMsg& other);
  CErrMsg& operator=(const CErrMsg& other);
  virtual ~CErrMsg();

  // Copies code and text (the table is not consulted); returns `dst`.
  static CErrMsg& Copy(CErrMsg& dst, const CErrMsg& src);

  // Stores `code` and its table text formatted printf-style with the extra
  // arguments (exactly one string for a text with %s). 1 when the code is in
  // the table; otherwise 0, the text of code 1 unformatted, and `code` is
  // still stored.
  int SetErr(int code, ...);
  // Stores `code` with the caller's own text; always 1.
  int SetErrS(int code, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  int GetLastCode() const { return itsLastCode; }
  // Valid until the next change of this object.
  const char* GetLastMsg() const { return itsLastMsg.c_str(); }
  // Back to code 0; returns 1.
  int Clear();

  // Table lookup: 1 and the code's text, or 0 and the text of code 1 (or
  // "Invalid Error Code." should even that be missing).
  static int GetErrMsgFromDefined(int code, std::string& text);

 private:
  void init();
  int SetErrNoArgs(int code);

  static const ERRCODE_ERRMSG_STRUCT itsErrCodeMsgArray[400];

  int itsLastCode = 0;
  std::string itsLastMsg;
};
