// Sequencer: the ID counters of an environment.
//
// Each counter file holds the decimal text of the next value to hand out,
// without a line end; an empty or missing file stands for the initial value.
//
//   SEQ_DB       <root><name>/DB/dbseq.dat          0 .. 9999998
//   SEQ_MAIL     <root><name>/MAIL/mailseq.dat      0 .. 9999
//   SEQ_EXTRACT  <root><name>/EXTRACT/extrseq.dat   0 .. 9999
//
// Every call opens the counter file exclusively (ExclusiveFile) for its whole
// read-modify-write and closes it again, so two allocations from any threads
// or processes never hand out the same value: while one holds the file, the
// other waits for it, trying again with short pauses, for about two seconds;
// only a file held longer than that (or one that cannot be opened) makes the
// call return 0 without a change. No file is held between calls.
//
// A counter text is read like atoi: optional blanks and sign, then digits;
// text without digits is 0. A number beyond the int range is clamped to the
// range, so an overlong counter reads as exhausted.
#pragma once

#include <string>

class EnvManager;

enum SeqIDType {
  SEQ_DB = 0,
  SEQ_MAIL = 1,
  SEQ_EXTRACT = 2,
};

class Sequencer {
 public:
  // Unset: no environment, type -1.
  Sequencer();
  // Sets both; a refused pointer or type shows a message box and throws
  // UserAbortException.
  Sequencer(EnvManager* env, SeqIDType type);
  Sequencer(const Sequencer& other) = default;
  Sequencer& operator=(const Sequencer& other) = default;

  // 1 when accepted: only once, and not null. 0 otherwise.
  int SetEnvManager(EnvManager* env);
  // 1 for SEQ_DB, SEQ_MAIL or SEQ_EXTRACT with an environment set; else 0.
  int SetSeqType(SeqIDType type);

  // The next value to hand out, without taking it (an empty file gets the
  // initial value written). Nonzero on success, 0 on failure.
  int CurrentValue(int* value);
  // Hands out the next value: *value gets it, the file the value after it.
  // 0 on failure, also when the sequence is exhausted (then *value holds the
  // value that can no longer be handed out and the file is unchanged).
  int NextValue(int* value);
  // Replaces the counter by `value`; nonzero, or 0 on failure.
  int SetValue(int value);

 private:
  std::string itsFilePath;
  EnvManager* itsEnv = nullptr;
  int itsType = -1;
  int itsInitial = 0;
  int itsMax = 0;
  int itsStep = 0;
};
