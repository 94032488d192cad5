// The command groups of kestrel-cli. Each group adds its declaration and one
// row to the table, in the order the usage text lists them.
#include "cli/cli_command.h"

// Each group's Run function is defined in its own file and must match the CliGroupRun signature to
// fit the table.
int RunEnvGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunOptionsGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunCustomersGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunMailGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunAddressListsGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunSendGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunCycleGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunTickGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunRunGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunReceiveGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunQueueGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunRefusalsGroup(CliContext& ctx, const std::vector<std::string>& args);

// main walks this table until the null-name row. The names are the words typed after the global
// options, the rows keep the usage order, and summaries stay ASCII.
const CliGroup kCliGroups[] = {
    {"env", "create, open or check an environment; list the recent ones", RunEnvGroup},
    {"options", "show or change the options of the environment", RunOptionsGroup},
    {"customers", "import, export, list, show, add, edit, delete, back up or restore customers",
     RunCustomersGroup},
    {"mail", "list, show, write, copy, reserve or unreserve mails; a mail's history", RunMailGroup},
    {"addresslists", "list, show or create address lists; set conditions; extract",
     RunAddressListsGroup},
    {"send", "send every due mail now (POP login first)", RunSendGroup},
    {"cycle", "receive, then send every due mail", RunCycleGroup},
    {"tick", "one timer tick at --at \"YYYY/MM/DD hh:mm:ss\": an automatic cycle when due", RunTickGroup},
    {"run", "the send/receive timer until SIGTERM or SIGINT", RunRunGroup},
    {"receive", "receive new mail and apply it; refusals are applied and printed", RunReceiveGroup},
    {"queue", "show, register or discard the queued registration requests", RunQueueGroup},
    {"refusals", "import FILE: stop mailing the addresses (or tokens) an unsubscribe page collected",
     RunRefusalsGroup},
    {nullptr, nullptr, nullptr},
};
