#include "transport/transport_options.h"

int ApplySmtpOptions(MailSend&, SystemOption&) { return 0; }

int ApplyPopOptions(MailPop&, SystemOption&) { return 0; }
