#include "shell/mail_save.h"

#include "mailstore/mail_list_viewer.h"
#include "mailstore/one_mail_maker.h"
#include "platform/user_prompt.h"

int SaveMail(MailContext& ctx, MailSaveRequest& request, UserPrompt& prompts, int* mail_id) {
  if (request.mail_id >= 0 && MailIsBeingSent(*ctx.list, request.mail_id)) {
    TellMailBeingSent(prompts, request.mail_id, "保存");
    return MAILSAVE_STOPPED;
  }
  if (RunMailTextChecks(request.draft, prompts) != MAILCHECK_OK) return MAILSAVE_STOPPED;

  const unsigned kWarn = MB_OK | MB_ICONWARNING;
  OneMailMaker maker;
  maker.SetEnvManager(ctx.env);
  maker.SetMailListViewer(ctx.list);
  OneMail mail;
  InitOneMail(mail);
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
  request.mail_id = id;
  if (mail_id != nullptr) *mail_id = id;

  std::string error;
  int made = 0;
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
