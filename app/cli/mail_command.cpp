// kestrel-cli mail: list, show, write, copy, reserve and unreserve mails,
// and show a mail's send history.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_service_support.h"
#include "customers/database_edit.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "mailstore/one_mail_maker.h"
#include "mailstore/term_type.h"
#include "mime/eml_file_decoder.h"
#include "shell/clock.h"
#include "shell/environment_session.h"
#include "shell/mail_reserve.h"
#include "shell/mail_save.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"

namespace {

// Help text printed by RunMailGroup; "new" repeats --terminal N to give a subject and body per
// terminal type, and "copy" without --to-list falls back to asking whether to reuse the source
// mail's send history as recipients.
const char* kUsage =
    "usage: kestrel-cli [-e MARKER] mail COMMAND ...\n"
    "  list [--view all|drafts|waiting|sent|report] [--format tsv|json]\n"
    "  show ID\n"
    "  new --subject TEXT --body-file FILE [--terminal N [--subject TEXT] --body-file FILE]...\n"
    "      [--html-file FILE] (--to-list ID | --copy-history MAILID)\n"
    "      prints the new mail ID; N is the terminal type 1-6\n"
    "  copy ID [--to-list LISTID]     copy a mail; without --to-list the recipients\n"
    "                                 come from its history (asked; --yes)\n"
    "  reserve ID \"YYYY/MM/DD HH:MM\"\n"
    "  unreserve ID\n"
    "  history ID [--format tsv|json]\n";

// Every argument error in this group goes through CliUsageError, so callers simply return its
// result as their exit code.
int Usage(const std::string& message) { return CliUsageError(message); }

// Opens the environment through the CLI context and returns 0 on success, so callers can write "if
// (int rc = Open(...)) return rc;" and stop on any non-zero code.
int Open(CliContext& ctx, bool read_only, EnvironmentSession** session) {
  // Start from a failure code so a null session still yields a non-zero exit even if CliOpen
  // leaves exit_code untouched.
  int exit_code = EXIT_FAILED;
  *session = CliOpen(ctx, read_only, &exit_code);
  return *session == nullptr ? exit_code : EXIT_DONE;
}

// Accepts exactly one argument that parses as an integer; "show 5 6", "show" and "show abc" all
// end as usage errors.
int ParseId(const std::vector<std::string>& args, int* id) {
  if (args.size() != 1 || !CliParseInt(args[0], id)) return Usage("メールIDを一つ指定してください");
  return EXIT_DONE;
}

// Reads the whole mail list from a read-only session and prints the rows whose state matches the
// chosen view.
int List(CliContext& ctx, std::vector<std::string> args) {
  std::string view = "all";
  // Removes --view and its value from args, leaving "all" when the option is absent.
  CliTakeOption(&args, "--view", &view);
  // Maps the view word to a view code; any other word gives nullptr, which the next line turns
  // into a usage error.
  const char* code = view == "all" ? kMailViewAll : view == "drafts" ? kMailViewDrafts
                   : view == "waiting" ? kMailViewWaiting : view == "sent" ? kMailViewSent
                   : view == "report" ? kMailViewReport : nullptr;
  if (code == nullptr) return Usage("--view には all、drafts、waiting、sent、report のどれかを指定してください");
  // Checked after --view is taken out, so only options other than --view count as unknown here.
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, true, &session)) return rc;
  MailListViewer& list = *session->GetMailListViewer();
  // Loads the list into mailViewData and mailViewDataCount, which the loop below reads directly.
  list.GetMailList();
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < list.mailViewDataCount; ++i) {
    const MailViewData& m = *list.mailViewData[i];
    // MailViewSelects decides from the view code and the mail's state whether the row belongs to
    // the view.
    if (!MailViewSelects(code, m.state.c_str())) continue;
    // Column order must match the header list given to CliPrintTable below; the open rate is
    // formatted from opened and total sent counts.
    rows.push_back({std::to_string(m.mailId), m.title, m.address, m.state, MailStateText(m.state),
                    m.reserveDate.ToString(), m.entryDate.ToString(), m.renewalDate.ToString(),
                    std::to_string(m.sentAll), std::to_string(m.sentError),
                    FormatOpenRate(m.sentOpen, m.sentAll), m.flags});
  }
  CliPrintTable(ctx.format, {"id", "title", "destination", "state", "state_text", "reserved", "created",
                             "changed", "sent", "errors", "open_rate", "flags"}, rows);
  return EXIT_DONE;
}

// Counts the recipients still listed for a mail by wiring an ExtractResultDetail to the session's
// objects and loading the mail's ID list from file; any failure in setup or loading returns 0, so
// 0 covers both "none pending" and "could not read".
int PendingCount(EnvironmentSession& session, int mail_id) {
  ExtractListViewer catalogue;
  catalogue.SetEnvManager(session.GetEnvManager());
  ExtractResultDetail target;
  target.SetEnvManager(session.GetEnvManager());
  target.SetMailListViewer(session.GetMailListViewer());
  target.SetExtractListViewer(&catalogue);
  target.SetDatabaseEdit(session.GetDatabaseEdit());
  std::vector<int> ids;
  if (target.SetTypeAndID(ERTYPE_MAIL, mail_id) != 0 || target.GetDBIDListFromFileToMemory() != 0) return 0;
  // The IDs collected into ids are counted; only their number is used, not the IDs themselves.
  target.GetDBIDToCListInt(ids, 0);
  return static_cast<int>(ids.size());
}

// Prints one mail as a record: list data, recipient count and the subject and body of each
// terminal type that has content.
int Show(CliContext& ctx, std::vector<std::string> args) {
  int id = -1;
  if (int rc = ParseId(args, &id)) return rc;
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, true, &session)) return rc;
  MailViewData m;
  MailListViewer& list = *session->GetMailListViewer();
  // Any result other than 1 counts as failure, and the viewer's last error message is shown.
  if (list.GetOneMailViewData(id, m) != 1) {
    CliErr(std::string(list.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  OneMailMaker maker;
  maker.SetEnvManager(session->GetEnvManager());
  maker.SetMailListViewer(&list);
  OneMail mail;
  maker.SetMailID(id);
  maker.GetOneMailData(mail);
  // The pending_recipients field triggers a second file load through PendingCount, separate from
  // the list data already fetched.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"id", std::to_string(id)}, {"title", m.title}, {"destination", m.address},
      {"state", m.state}, {"state_text", MailStateText(m.state)},
      {"reserved", m.reserveDate.ToString()}, {"recipients_made", m.addressDate.ToString()},
      {"flags", m.flags}, {"pending_recipients", std::to_string(PendingCount(*session, id))}};
  // Bounded by both kTermTypeCount and the loaded subjects, so a short subjects vector never
  // indexes past its end.
  for (int t = 0; t < kTermTypeCount && t < static_cast<int>(mail.subjects.size()); ++t) {
    // Terminal types with neither subject nor body are left out, so a mail with only terminal 0
    // filled shows just subject_0 and body_0.
    if (mail.subjects[t].empty() && mail.bodies[t].empty()) continue;
    fields.push_back({std::string("subject_") + std::to_string(t), mail.subjects[t]});
    fields.push_back({std::string("body_") + std::to_string(t), mail.bodies[t]});
  }
  CliPrintRecord(ctx.format, fields);
  return EXIT_DONE;
}

// Reads a whole text file, printing the helper's error and returning EXIT_FAILED on failure.
int ReadText(const std::string& path, std::string* text) {
  std::string error;
  if (CliReadTextFile(path, text, &error) != 0) {
    CliErr(error + "\n");
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

// Builds a MailSaveRequest from the options in the order given and saves it as a new mail;
// terminal starts at 0, so options before any --terminal fill the default terminal's subject and
// body.
int New(CliContext& ctx, const std::vector<std::string>& args) {
  MailSaveRequest request;
  std::string html_file;
  int terminal = 0;
  bool have_body = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes a value, and this check comes before the name is matched, so a lone
    // trailing word such as "--bogus" is reported as missing its value rather than as unknown.
    if (i + 1 >= args.size()) return Usage(a + " には値が必要です");
    const std::string& v = args[++i];
    int n = -1;
    if (a == "--subject") {
      request.draft.subjects[terminal] = v;
    } else if (a == "--body-file") {
      // The body file goes to the terminal most recently selected by --terminal.
      if (int rc = ReadText(v, &request.draft.bodies[terminal])) return rc;
      if (terminal == 0) have_body = true;
      // A terminal given a body without its own subject inherits terminal 0's subject; for example
      // "--subject A --body-file a --terminal 2 --body-file b" gives terminal 2 subject A, while a
      // later --subject for terminal 2 would override it.
      if (request.draft.subjects[terminal].empty()) request.draft.subjects[terminal] = request.draft.subjects[0];
    } else if (a == "--terminal") {
      // Accepts 1 up to kTermTypeCount - 1; terminal 0 is selected only by giving no --terminal.
      if (!CliParseInt(v, &n) || n < 1 || n >= kTermTypeCount) return Usage("--terminal には 1 から 6 を指定してください");
      terminal = n;
    } else if (a == "--html-file") {
      html_file = v;
    } else if (a == "--to-list") {
      if (!CliParseInt(v, &request.address_list) || request.address_list < 0) return Usage("宛先IDが正しくありません：" + v);
    } else if (a == "--copy-history") {
      if (!CliParseInt(v, &request.copy_source) || request.copy_source < 0) return Usage("メールIDが正しくありません：" + v);
    } else {
      return Usage("不明なオプションです：" + a);
    }
  }
  // Requires a subject and a body for terminal 0; bodies for other terminals alone do not satisfy
  // have_body.
  if (request.draft.subjects[0].empty() || !have_body) return Usage("--subject と --body-file は必須です");
  // A value >= 0 counts as given; the usage error fires when both --to-list and --copy-history
  // count as given or when neither does.
  if ((request.address_list >= 0) == (request.copy_source >= 0)) {
    return Usage("--to-list か --copy-history のどちらか一つを指定してください");
  }
  // With an HTML file the draft is marked HTML and the file's text goes into html_body, kept apart
  // from the plain body.
  if (!html_file.empty()) {
    request.draft.html = true;
    if (int rc = ReadText(html_file, &request.html_body)) return rc;
  }
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, false, &session)) return rc;
  MailContext mc = CliMailContext(*session);
  // The destination shown for the mail comes from the extract list's name when a list ID is given,
  // otherwise from the history of the source mail.
  if (request.address_list >= 0) {
    ExtractListViewer catalogue;
    catalogue.SetEnvManager(mc.env);
    if (catalogue.GetExtractName(request.address_list, request.draft.destination) != 0) {
      CliErr(std::string(catalogue.GetErrMsg().GetLastMsg()) + "\n");
      return EXIT_FAILED;
    }
  } else {
    // A negative row number means the source ID is not in the loaded mail list, so there is no
    // history to copy from.
    if (mc.list->MailID2RowNumber(request.copy_source) < 0) {
      CliErr("メールID[" + std::to_string(request.copy_source) + "]はメール一覧に存在しません\n");
      return EXIT_FAILED;
    }
    request.draft.destination = HistoryDestinationName(mc, request.copy_source);
  }
  int id = -1;
  // SaveMail may ask questions through the prompts and reports the new ID through id.
  const int result = SaveMail(mc, request, *ctx.prompts, &id);
  if (id >= 0) CliOut(std::to_string(id) + "\n");
  // The ID is printed whenever one was assigned, even if the save result is not MAILSAVE_SAVED;
  // the result alone decides the exit code.
  return result == MAILSAVE_SAVED ? EXIT_DONE : result == MAILSAVE_STOPPED ? EXIT_CANCELLED : EXIT_FAILED;
}

// Duplicates an existing mail: subjects, bodies and the HTML flag come from the source, and
// recipients come from --to-list or, after asking, from the source's send history.
int Copy(CliContext& ctx, std::vector<std::string> args) {
  std::string list_text;
  // A return of 1 means --to-list was present; its value is parsed only after the ID check below.
  const int has_list = CliTakeOption(&args, "--to-list", &list_text);
  int source = -1;
  if (int rc = ParseId(args, &source)) return rc;
  MailSaveRequest request;
  if (has_list == 1 && (!CliParseInt(list_text, &request.address_list) || request.address_list < 0)) {
    return Usage("宛先IDが正しくありません：" + list_text);
  }
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, false, &session)) return rc;
  MailContext mc = CliMailContext(*session);
  OneMailMaker maker;
  maker.SetEnvManager(mc.env);
  maker.SetMailListViewer(mc.list);
  OneMail source_mail;
  // Both the ID lookup and the data load must return 0; the maker's last error explains either
  // failure.
  if (maker.SetMailID(source) != 0 || maker.GetOneMailData(source_mail) != 0) {
    CliErr(std::string(maker.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  request.draft.subjects = source_mail.subjects;
  request.draft.bodies = source_mail.bodies;
  const std::string flags = mc.list->GetMailListElement(source, MAILLIST_FLAGS);
  // The second character of the mail's flags string, when present, decides whether the copy is an
  // HTML mail.
  request.draft.html = flags.size() >= 2 && flags[1] == 'Y';
  // Set in both branches below, so the save always knows which mail the copy came from.
  request.copy_source = source;
  if (request.address_list >= 0) {
    ExtractListViewer catalogue;
    catalogue.SetEnvManager(mc.env);
    catalogue.GetExtractName(request.address_list, request.draft.destination);
  } else if (!AskUseCopyHistory(mc, source, *ctx.prompts, &request.draft.destination)) {
    CliErr("宛先を --to-list で指定してください\n");
    return EXIT_CANCELLED;
  }
  if (request.draft.html) {
    // The stored body is the EML text of the two parts; the save builds it again.
    EmlFileDecoder eml;
    if (eml.EmlDecode(source_mail.bodies[0]) != 1) {
      CliErr("コピー元のHTMLメールを読み込めませんでした\n");
      return EXIT_FAILED;
    }
    request.draft.bodies[0] = eml.GetPlainText();
    request.html_body = eml.GetHtmlText();
  }
  int id = -1;
  const int result = SaveMail(mc, request, *ctx.prompts, &id);
  if (id >= 0) CliOut(std::to_string(id) + "\n");
  return result == MAILSAVE_SAVED ? EXIT_DONE : result == MAILSAVE_STOPPED ? EXIT_CANCELLED : EXIT_FAILED;
}

// Handles both "reserve ID TIME" and "unreserve ID"; the flag chooses the argument check and the
// action, and both need a writable session.
int Reserve(CliContext& ctx, std::vector<std::string> args, bool reserve) {
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  int id = -1;
  DateTime when;
  if (reserve) {
    int y, mo, d, h, mi;
    char tail;
    // The trailing %c makes sscanf return 6 when anything follows the minutes, so only an exact
    // "YYYY/MM/DD HH:MM" gives 5; SetDateTime must then also return 0 for the date to be accepted.
    if (args.size() != 2 || !CliParseInt(args[0], &id) ||
        std::sscanf(args[1].c_str(), "%d/%d/%d %d:%d%c", &y, &mo, &d, &h, &mi, &tail) != 5 ||
        when.SetDateTime(y, mo, d, h, mi, 0) != 0) {
      return Usage("mail reserve ID \"YYYY/MM/DD HH:MM\" の形で指定してください");
    }
  } else if (int rc = ParseId(args, &id)) {
    return rc;
  }
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, false, &session)) return rc;
  MailContext mc = CliMailContext(*session);
  // Unreserve has no cancelled outcome: anything other than RESERVE_DONE exits as a failure.
  if (!reserve) return UnreserveMail(mc, id, *ctx.prompts) == RESERVE_DONE ? EXIT_DONE : EXIT_FAILED;
  DateTime reserved;
  // ReserveMail gets the program clock and the prompts, and on success fills reserved, which is
  // printed instead of the parsed input.
  const int result = ReserveMail(mc, id, when, ProgramClock(), *ctx.prompts, &reserved);
  if (result == RESERVE_DONE) {
    CliOut(reserved.ToString() + "\n");
    return EXIT_DONE;
  }
  return result == RESERVE_CANCELLED ? EXIT_CANCELLED : EXIT_FAILED;
}

// Prints the send history of one mail with each customer's address looked up from the customer
// database.
int History(CliContext& ctx, std::vector<std::string> args) {
  int id = -1;
  if (int rc = ParseId(args, &id)) return rc;
  EnvironmentSession* session = nullptr;
  if (int rc = Open(ctx, true, &session)) return rc;
  HistoryListViewer history;
  history.SetEnvManager(session->GetEnvManager());
  history.SetSystemOption(session->GetSystemOption());
  history.SetDatabaseEdit(session->GetDatabaseEdit());
  history.SetMailListViewer(session->GetMailListViewer());
  // Loading only proceeds when setting the mail ID returned 0; otherwise its code is checked
  // below.
  int loaded = history.SetMailID(id, 0);
  if (loaded == 0) loaded = history.GetHDataFromFileToMemory();
  // Besides 0, the codes -21 and -22 are let through, and the table is printed from whatever
  // GetHDataFromMemoryToStruct returns.
  if (loaded != 0 && loaded != -21 && loaded != -22) {
    CliErr(std::string(history.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  std::vector<HistorySet> sets;
  history.GetHDataFromMemoryToStruct(sets, -1, -1);
  std::vector<std::vector<std::string>> rows;
  for (const HistorySet& h : sets) {
    std::string mail;
    // Field 1 of the customer record is fetched pinpoint by customer ID and printed in the email
    // column.
    session->GetDatabaseEdit()->GetOneCustomerDataPinPoint(mail, 1, h.customerId);
    rows.push_back({std::to_string(h.customerId), mail, h.state, HistoryStateText(h.state),
                    std::to_string(h.retryNum), HistoryOpenFlagText(h.openFlag), h.messageId,
                    h.lastSendDate.ToString()});
  }
  CliPrintTable(ctx.format, {"customer", "email", "state", "state_text", "retries", "opened", "message_id", "last_sent"}, rows);
  return EXIT_DONE;
}

}  // namespace

// Entry point for the mail group: the first word selects the subcommand and the rest is passed on
// unchanged.
int RunMailGroup(CliContext& ctx, const std::vector<std::string>& all) {
  if (all.empty() || CliWantsHelp(all)) {
    std::fputs(kUsage, stdout);
    // A bare "mail" prints the help but exits with the usage code; an explicit help request exits
    // as done.
    return all.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string command = all[0];
  std::vector<std::string> args(all.begin() + 1, all.end());
  if (command == "list") return List(ctx, args);
  if (command == "show") return Show(ctx, args);
  if (command == "new") return New(ctx, args);
  if (command == "copy") return Copy(ctx, args);
  if (command == "reserve") return Reserve(ctx, args, true);
  if (command == "unreserve") return Reserve(ctx, args, false);
  if (command == "history") return History(ctx, args);
  return Usage("mail のコマンドではありません：" + command);
}
