/*
 * Saves one mail from an editor request in three stages: the text checks, then the texts and other
 * data through OneMailMaker, then the recipients. The request is changed in place. Its draft may
 * end up holding wrapped or EML-encoded text, and its mail_id becomes the stored ID. A stop by a
 * check or by the user writes nothing, while recipient failures come after the texts were passed
 * to the maker.
 */
#include "shell/mail_save.h"

#include "mailstore/mail_list_viewer.h"
#include "mailstore/one_mail_maker.h"
#include "mime/eml_file_encoder.h"
#include "platform/user_prompt.h"

int SaveMail(MailContext& ctx, MailSaveRequest& request, UserPrompt& prompts, int* mail_id) {
  // Only an existing mail can be in flight; a new one (-1) skips this check.
  if (request.mail_id >= 0 && MailIsBeingSent(*ctx.list, request.mail_id)) {
    TellMailBeingSent(prompts, request.mail_id, "保存");
    return MAILSAVE_STOPPED;
  }
  if (request.draft.html) {
    // The checks look at both texts; the mail stores them as one EML text.
    MailDraft checked = request.draft;
    // The join is made on a copy, so request.draft keeps its plain body for the EML encoder below.
    checked.bodies[0] += "\r\n" + request.html_body;
    if (RunMailTextChecks(checked, prompts) != MAILCHECK_OK) return MAILSAVE_STOPPED;
    EmlFileEncoder eml;
    eml.SetEmlSubject(request.draft.subjects[0]);
    eml.SetEmlPlainTextBody(request.draft.bodies[0]);
    eml.SetEmlHtmlTextBody(request.html_body);
    std::string text;
    if (eml.EmlEncode(text) != 1) {
      prompts.MessageBox("HTMLメールの作成に失敗しました\r\n本文とHTMLの両方を入力してください",
                         "メールの情報が足りません", MB_OK | MB_ICONWARNING);
      return MAILSAVE_STOPPED;
    }
    // From here on, bodies[0] of the request holds the whole EML text rather than the plain text.
    request.draft.bodies[0] = text;
  } else if (RunMailTextChecks(request.draft, prompts) != MAILCHECK_OK) {
    return MAILSAVE_STOPPED;
  }

  const unsigned kWarn = MB_OK | MB_ICONWARNING;
  OneMailMaker maker;
  maker.SetEnvManager(ctx.env);
  maker.SetMailListViewer(ctx.list);
  OneMail mail;
  InitOneMail(mail);
  // An existing mail is loaded first so that fields the request does not set, such as the reserved
  // date, keep their stored values.
  if (maker.SetMailID(request.mail_id) != 0 ||
      (request.mail_id >= 0 && maker.GetOneMailData(mail) != 0)) {
    prompts.MessageBox(maker.GetErrMsg().GetLastMsg(), "メールの情報が足りません", kWarn);
    return MAILSAVE_FAILED;
  }
  mail.address = request.draft.destination;
  mail.subjects = request.draft.subjects;
  mail.bodies = request.draft.bodies;
  if (request.reserve_date.IsValid()) mail.reserveDate = request.reserve_date;
  if (maker.SetOneMailData(mail, request.draft.html ? 'Y' : 'N') != 0) {
    std::string text = std::string(maker.GetErrMsg().GetLastMsg()) +
                       "\r\n必要な情報を入力して、再度保存をしてください";
    prompts.MessageBox(text.c_str(), "メールの情報が足りません", kWarn);
    return MAILSAVE_FAILED;
  }
  const int id = maker.GetMailID();
  // Writing the ID back makes a second save with the same request edit this mail instead of
  // creating another.
  request.mail_id = id;
  if (mail_id != nullptr) *mail_id = id;

  std::string error;
  int made = 0;
  // A chosen address list wins over a copy source. With neither, only a refresh under option 11 is
  // tried, and a declined refresh (0) still counts as saved.
  if (request.address_list >= 0) {
    made = MakeRecipientsFromAddressList(ctx, id, request.address_list, request.draft.html, &error);
  } else if (request.copy_source >= 0) {
    made = MakeRecipientsFromHistory(ctx, id, request.copy_source, &error);
  } else {
    return RefreshRecipientsIfStale(ctx, id, 11, prompts) < 0 ? MAILSAVE_FAILED : MAILSAVE_SAVED;
  }
  if (made != 0) {
    prompts.MessageBox(error.c_str(), RecipientErrorCaption(), MB_OK);
    return MAILSAVE_FAILED;
  }
  return MAILSAVE_SAVED;
}
