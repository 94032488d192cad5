// lorwen-demo-servers: private Postfix and Dovecot on 127.0.0.1 for the
// demo of scripts/demo, started exactly as the tests start them.
//
//   lorwen-demo-servers LOCAL:PASSWORD...
//
// Prints "SMTP_PORT=<n>", "POP_PORT=<n>" and "DIR=<folder>" lines, then
// keeps the servers up until its standard input closes or it gets SIGTERM
// or SIGINT; then stops them and removes their folder. Needs root.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "transport/mail_servers_test_support.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::vector<TestMailServers::User> users;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    size_t colon = arg.find(':');
    if (colon == std::string::npos) {
      fprintf(stderr, "usage: lorwen-demo-servers LOCAL:PASSWORD...\n");
      return 2;
    }
    users.push_back({TestMailServers::Address(arg.substr(0, colon)), arg.substr(colon + 1)});
  }
  TestMailServers servers;
  if (!servers.Start(users)) {
    fprintf(stderr, "%s\n", servers.Error().c_str());
    return 1;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  printf("SMTP_PORT=%d\nPOP_PORT=%d\nDIR=%s\n", servers.SmtpPort(), servers.PopPort(),
         servers.Directory().c_str());
  fflush(stdout);
  char c;
  while (!g_stop && read(0, &c, 1) > 0) {
  }
  servers.Stop();
  return 0;
}
