// The command groups of kestrel-cli. Each group adds its declaration and one
// row to the table, in the order the usage text lists them.
#include "cli/cli_command.h"

int RunEnvGroup(CliContext& ctx, const std::vector<std::string>& args);
int RunOptionsGroup(CliContext& ctx, const std::vector<std::string>& args);

const CliGroup kCliGroups[] = {
    {"env", "create, open or check an environment; list the recent ones", RunEnvGroup},
    {"options", "show or change the options of the environment", RunOptionsGroup},
    {nullptr, nullptr, nullptr},
};
