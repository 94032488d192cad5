// TestMailServers: private Postfix (SMTP) and Dovecot (POP3) instances for
// tests, on 127.0.0.1 only.
//
//   TestMailServers servers;
//   ASSERT_TRUE(servers.Start({{"alice@example.test", "alice-pw"}})) << servers.Error();
//   ... SMTP to 127.0.0.1:servers.SmtpPort(), POP3 to 127.0.0.1:servers.PopPort() ...
//
// Everything lives in one fresh folder under /tmp: the configuration, the
// queue, the logs and the mailboxes. Postfix delivers the mail of the test
// domain example.test into Maildirs (virtual mailboxes owned by the system
// user "mail"), accepts unknown users of that domain at RCPT and bounces
// them with a real delivery report to the sender, refuses every other domain
// at RCPT ("Relay access denied") and could not relay anyway (its transports
// are "error:"). Dovecot serves the same Maildirs over POP3 with USER/PASS
// and APOP ({PLAIN} passwords in a passwd-file). Nothing is a system
// service and nothing leaves the machine.
//
// The servers need root (Dovecot switches to the mail user) and the Debian
// packages postfix, dovecot-core and dovecot-pop3d. Start() fails with a
// message that says what is missing. Stop() (or the destructor) stops both
// and removes the folder; a watcher process does the same should the test
// process die first. Set LORWEN_KEEP_MAIL_SERVERS=1 to keep the folder (the
// Postfix log is "maillog", the Dovecot log "dovecot/dovecot.log").
//
// With EnableTls(cert, key) before Start() the servers also speak TLS with
// that certificate: Postfix on a submission port (STARTTLS required, SASL
// authentication through Dovecot required to send) and on a port with TLS
// from the first byte (also SASL); Dovecot offers STLS on its POP3 port and
// POP3S on one more. The SASL accounts are the mailboxes (full address and
// password; PLAIN, LOGIN and CRAM-MD5).
//
// Header-only, so the tests of any module can include it.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class TestMailServers {
 public:
  static constexpr const char* kDomain = "example.test";
  static constexpr const char* kHost = "mail.example.test";

  struct User {
    std::string address;  // local part @ example.test
    std::string password;
  };

  TestMailServers() = default;
  ~TestMailServers() { Stop(); }
  TestMailServers(const TestMailServers&) = delete;
  TestMailServers& operator=(const TestMailServers&) = delete;

  // Starts both servers with these mailboxes. false with Error() set when
  // they cannot be started.
  bool Start(const std::vector<User>& users) {
    Stop();
    error_.clear();
    if (geteuid() != 0) return Fail("the mail-server tests run Postfix and Dovecot and need root");
    const char* kBinaries[] = {"/usr/sbin/postfix", "/usr/sbin/dovecot", "/usr/lib/postfix/sbin/master",
                               "/usr/lib/dovecot/pop3-login"};
    for (const char* binary : kBinaries) {
      if (access(binary, X_OK) != 0) {
        return Fail(std::string(binary) +
                    " is missing: install the packages postfix, dovecot-core and dovecot-pop3d "
                    "(scripts/setup does)");
      }
    }
    passwd* mailUser = getpwnam("mail");
    if (mailUser == nullptr) return Fail("the system user \"mail\" is missing");
    uid_ = mailUser->pw_uid;
    gid_ = mailUser->pw_gid;
    users_ = users;

    // A port taken between our probe and the server's bind: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (StartOnce()) return true;
      std::string why = error_;
      Stop();
      error_ = why;
    }
    return false;
  }

  // Stops both servers and removes the folder (unless asked to keep it).
  void Stop() {
    if (dir_.empty()) return;
    Shell("/usr/sbin/postfix -c " + dir_ + "/postfix stop");
    StopDovecot();
    if (watcher_ > 0) {
      kill(watcher_, SIGKILL);
      waitpid(watcher_, nullptr, 0);
      watcher_ = -1;
    }
    const char* keep = std::getenv("LORWEN_KEEP_MAIL_SERVERS");
    if (keep == nullptr || keep[0] == '\0' || keep[0] == '0') Shell("rm -rf " + dir_);
    dir_.clear();
    smtpPort_ = popPort_ = submissionPort_ = smtpsPort_ = pop3sPort_ = 0;
  }

  int SmtpPort() const { return smtpPort_; }
  int PopPort() const { return popPort_; }
  int SubmissionPort() const { return submissionPort_; }
  int SmtpsPort() const { return smtpsPort_; }
  int Pop3sPort() const { return pop3sPort_; }

  // Before Start(): serve TLS with this certificate chain and key (PEM).
  void EnableTls(const std::string& certFile, const std::string& keyFile) {
    tlsCert_ = certFile;
    tlsKey_ = keyFile;
  }
  const std::string& Error() const { return error_; }
  const std::string& Directory() const { return dir_; }
  static std::string Address(const std::string& localPart) { return localPart + "@" + kDomain; }

  // The raw messages in the Maildir of `address` (new and cur), oldest first.
  std::vector<std::string> MaildirMessages(const std::string& address) const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* sub : {"/new", "/cur"}) {
      std::string folder = MailboxPath(address) + sub;
      DIR* d = opendir(folder.c_str());
      if (d == nullptr) continue;
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        files.emplace_back(e->d_name, folder + "/" + e->d_name);
      }
      closedir(d);
    }
    // Maildir names begin with the delivery time in seconds, then a
    // sequence part; the name order is close enough to delivery order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    for (const auto& f : files) messages.push_back(ReadFile(f.second));
    return messages;
  }

  // Postfix delivers after the SMTP dialogue, in the background: waits up
  // to `ms` for the mailbox of `address` to hold `count` messages.
  bool WaitForMessages(const std::string& address, size_t count, int ms = 10000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (MaildirMessages(address).size() >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Empties the Maildir of `address`.
  void ClearMailbox(const std::string& address) const {
    Shell("rm -f " + MailboxPath(address) + "/new/* " + MailboxPath(address) + "/cur/*");
  }

  // The Postfix log, to explain a failure.
  std::string MailLog() const { return ReadFile(dir_ + "/maillog"); }
  std::string DovecotLog() const { return ReadFile(dir_ + "/dovecot/dovecot.log"); }

  // Submits a message over SMTP with a small client of its own, for tests
  // that need mail in a mailbox without the library's SMTP client. `data`
  // is the message (header and body, CR LF line ends), not dot-stuffed.
  // Returns true when the server queued it; `transcript` gets the dialogue.
  bool SubmitMessage(const std::string& from, const std::vector<std::string>& to, const std::string& data,
                     std::string* transcript = nullptr) const {
    std::string log;
    bool ok = Submit(from, to, data, &log);
    if (transcript != nullptr) *transcript = log;
    return ok;
  }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  static int Shell(const std::string& command) {
    std::string line = "( " + command + " ) </dev/null >/dev/null 2>&1";
    int rc = std::system(line.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Fail("cannot write " + path);
    // A configuration file newer than the moment Postfix starts makes it
    // wait for the clock to pass it (about 2 s per start): date it back.
    timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 10;
    times[1] = times[0];
    utimes(path.c_str(), times);
    return true;
  }

  std::string MailboxPath(const std::string& address) const {
    size_t at = address.find('@');
    std::string local = address.substr(0, at);
    std::string domain = at == std::string::npos ? kDomain : address.substr(at + 1);
    return dir_ + "/mail/" + domain + "/" + local;
  }

  static int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
  }

  // A connection to 127.0.0.1:port, or -1.
  static int Dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    timeval t = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    return fd;
  }

  // Reads one reply line (through LF) into `line`; false on EOF or time-out.
  static bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
      line->push_back(c);
      if (c == '\n') return true;
      if (line->size() > 65536) return false;
    }
    return false;
  }

  // Waits up to 5 s until the server on `port` greets with `greeting`.
  static bool Greets(int port, const char* greeting, const char* quit) {
    for (int i = 0; i < 250; ++i) {
      int fd = Dial(port);
      if (fd >= 0) {
        std::string line;
        bool ok = ReadLine(fd, &line) && line.compare(0, std::strlen(greeting), greeting) == 0;
        if (ok) (void)!send(fd, quit, std::strlen(quit), MSG_NOSIGNAL);
        close(fd);
        if (ok) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  bool StartOnce() {
    char templ[] = "/tmp/lorwen-mail-XXXXXX";
    if (mkdtemp(templ) == nullptr) return Fail("cannot create a folder under /tmp");
    dir_ = templ;
    // mkdtemp makes the folder private; the mail user and Dovecot's login
    // user must pass through it.
    chmod(dir_.c_str(), 0755);
    std::vector<int*> ports = {&smtpPort_, &popPort_};
    if (!tlsCert_.empty()) ports.insert(ports.end(), {&submissionPort_, &smtpsPort_, &pop3sPort_});
    std::vector<int> taken;
    for (int* port : ports) {
      *port = FreePort();
      if (*port == 0 || std::find(taken.begin(), taken.end(), *port) != taken.end()) {
        return Fail("no free port on 127.0.0.1");
      }
      taken.push_back(*port);
    }

    for (const char* sub : {"/postfix", "/spool", "/data", "/mail", "/dovecot"}) {
      if (mkdir((dir_ + sub).c_str(), 0755) != 0) return Fail("cannot create " + dir_ + sub);
    }
    passwd* postfixUser = getpwnam("postfix");
    if (postfixUser == nullptr) return Fail("the system user \"postfix\" is missing");
    if (chown((dir_ + "/data").c_str(), postfixUser->pw_uid, postfixUser->pw_gid) != 0 ||
        chown((dir_ + "/mail").c_str(), uid_, gid_) != 0) {
      return Fail("cannot hand the data and mail folders to their users");
    }
    if (!WritePostfixConfig() || !WriteDovecotConfig()) return false;

    if (Shell("/usr/sbin/postfix -c " + dir_ + "/postfix start") != 0) {
      return Fail("postfix did not start:\n" + MailLog());
    }
    if (Shell("/usr/sbin/dovecot -c " + dir_ + "/dovecot/dovecot.conf") != 0) {
      return Fail("dovecot did not start:\n" + DovecotLog());
    }
    StartWatcher();
    if (!Greets(smtpPort_, "220 ", "QUIT\r\n")) return Fail("postfix does not answer:\n" + MailLog());
    if (!Greets(popPort_, "+OK", "QUIT\r\n")) return Fail("dovecot does not answer:\n" + DovecotLog());
    if (submissionPort_ != 0 && !Greets(submissionPort_, "220 ", "QUIT\r\n")) {
      return Fail("postfix does not answer on the submission port:\n" + MailLog());
    }
    return true;
  }

  bool WritePostfixConfig() {
    const std::string& d = dir_;
    std::string uid = std::to_string(uid_), gid = std::to_string(gid_);
    std::string main =
        "compatibility_level = 3.6\n"
        "queue_directory = " + d + "/spool\n"
        "data_directory = " + d + "/data\n"
        "mail_owner = postfix\n"
        "setgid_group = postdrop\n"
        "myhostname = " + kHost + "\n"
        "mydomain = " + kDomain + "\n"
        "myorigin = " + kDomain + "\n"
        "mydestination =\n"
        "inet_interfaces = 127.0.0.1\n"
        "inet_protocols = ipv4\n"
        "mynetworks = 127.0.0.0/8\n"
        // Only the test domain is served; any other is refused at RCPT,
        // and the transports below could not deliver elsewhere anyway.
        "smtpd_relay_restrictions = reject_unauth_destination\n"
        "smtpd_recipient_restrictions =\n"
        // Unknown users are accepted and then bounced with a real report.
        "smtpd_reject_unlisted_recipient = no\n"
        "local_recipient_maps =\n"
        "smtpd_peername_lookup = no\n"
        "smtpd_banner = $myhostname ESMTP\n"
        "virtual_mailbox_domains = " + kDomain + "\n"
        "virtual_mailbox_base = " + d + "/mail\n"
        "virtual_mailbox_maps = texthash:" + d + "/postfix/vmailbox\n"
        "virtual_minimum_uid = " + uid + "\n"
        "virtual_uid_maps = static:" + uid + "\n"
        "virtual_gid_maps = static:" + gid + "\n"
        "alias_maps =\n"
        "alias_database =\n"
        "default_transport = error:mail outside the test domain is not delivered\n"
        "relay_transport = error:mail outside the test domain is not delivered\n"
        "disable_dns_lookups = yes\n"
        "smtp_dns_support_level = disabled\n"
        "biff = no\n"
        "append_dot_mydomain = no\n"
        // There is no syslog: Postfix logs to a file of its own.
        "maillog_file = " + d + "/maillog\n"
        "maillog_file_prefixes = " + d + "\n";
    if (!tlsCert_.empty()) {
      main +=
          "smtpd_tls_cert_file = " + tlsCert_ + "\n"
          "smtpd_tls_key_file = " + tlsKey_ + "\n"
          "smtpd_tls_loglevel = 1\n"
          "smtpd_sasl_type = dovecot\n"
          "smtpd_sasl_path = " + d + "/dovecot/run/auth-postfix\n"
          "smtpd_sasl_auth_enable = no\n";
    }
    // Every service runs outside a chroot: the instance's files are not
    // inside the queue directory.
    std::string master =
        "127.0.0.1:" + std::to_string(smtpPort_) + " inet n - n - - smtpd\n"
        "pickup unix n - n 60 1 pickup\n"
        "cleanup unix n - n - 0 cleanup\n"
        "qmgr unix n - n 300 1 qmgr\n"
        "rewrite unix - - n - - trivial-rewrite\n"
        "bounce unix - - n - 0 bounce\n"
        "defer unix - - n - 0 bounce\n"
        "trace unix - - n - 0 bounce\n"
        "verify unix - - n - 1 verify\n"
        "flush unix n - n 1000? 0 flush\n"
        "proxymap unix - - n - - proxymap\n"
        "proxywrite unix - - n - 1 proxymap\n"
        "smtp unix - - n - - smtp\n"
        "relay unix - - n - - smtp\n"
        "showq unix n - n - - showq\n"
        "error unix - - n - - error\n"
        "retry unix - - n - - error\n"
        "discard unix - - n - - discard\n"
        "local unix - n n - - local\n"
        "virtual unix - n n - - virtual\n"
        "lmtp unix - - n - - lmtp\n"
        "anvil unix - - n - 1 anvil\n"
        "scache unix - - n - 1 scache\n"
        "postlog unix-dgram n - n - 1 postlogd\n";
    if (!tlsCert_.empty()) {
      // Sending needs a login on both; port 25 stays as it was.
      const std::string authOnly =
          "  -o smtpd_sasl_auth_enable=yes\n"
          "  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject\n";
      master +=
          "tlsmgr unix - - n 1000? 1 tlsmgr\n"
          "127.0.0.1:" + std::to_string(submissionPort_) + " inet n - n - - smtpd\n"
          "  -o smtpd_tls_security_level=encrypt\n"
          "  -o smtpd_tls_auth_only=yes\n" + authOnly +
          "127.0.0.1:" + std::to_string(smtpsPort_) + " inet n - n - - smtpd\n"
          "  -o smtpd_tls_wrappermode=yes\n" + authOnly;
    }
    std::string mailboxes;
    for (const User& u : users_) {
      size_t at = u.address.find('@');
      mailboxes += u.address + " " + u.address.substr(at + 1) + "/" + u.address.substr(0, at) + "/\n";
    }
    return WriteFile(d + "/postfix/main.cf", main) && WriteFile(d + "/postfix/master.cf", master) &&
           WriteFile(d + "/postfix/vmailbox", mailboxes);
  }

  bool WriteDovecotConfig() {
    const std::string& d = dir_;
    std::string uid = std::to_string(uid_), gid = std::to_string(gid_);
    std::string conf =
        "base_dir = " + d + "/dovecot/run\n"
        "state_dir = " + d + "/dovecot/state\n"
        "instance_name = lorwen-test-" + std::to_string(popPort_) + "\n"
        "log_path = " + d + "/dovecot/dovecot.log\n"
        "protocols = pop3\n"
        "listen = 127.0.0.1\n"
        + (tlsCert_.empty() ? std::string("ssl = no\n")
                            : "ssl = yes\nssl_cert = <" + tlsCert_ + "\nssl_key = <" + tlsKey_ + "\n") +
        "disable_plaintext_auth = no\n"
        // APOP and CRAM-MD5 need the plain password on the server side.
        "auth_mechanisms = plain login apop cram-md5\n"
        // A wrong password is answered at once, not after two seconds.
        "auth_failure_delay = 0\n"
        "first_valid_uid = " + uid + "\n"
        "last_valid_uid = " + uid + "\n"
        "first_valid_gid = " + gid + "\n"
        "mail_location = maildir:" + d + "/mail/%d/%n\n"
        "passdb {\n"
        "  driver = passwd-file\n"
        "  args = scheme=PLAIN " + d + "/dovecot/passwd\n"
        "}\n"
        "userdb {\n"
        "  driver = static\n"
        "  args = uid=" + uid + " gid=" + gid + " home=" + d + "/mail/%d/%n\n"
        "}\n"
        "service pop3-login {\n"
        "  inet_listener pop3 {\n"
        "    address = 127.0.0.1\n"
        "    port = " + std::to_string(popPort_) + "\n"
        "  }\n" +
        (tlsCert_.empty() ? std::string()
                          : "  inet_listener pop3s {\n"
                            "    address = 127.0.0.1\n"
                            "    port = " + std::to_string(pop3sPort_) + "\n"
                            "    ssl = yes\n"
                            "  }\n") +
        "}\n" +
        // Postfix asks Dovecot whether a SASL login is good.
        (tlsCert_.empty() ? std::string()
                          : "service auth {\n"
                            "  unix_listener auth-postfix {\n"
                            "    mode = 0666\n"
                            "  }\n"
                            "}\n") +
        // Without the penalty service every login after a wrong password
        // would wait seconds longer than the one before.
        "service anvil {\n"
        "  unix_listener anvil-auth-penalty {\n"
        "    mode = 0\n"
        "  }\n"
        "}\n";
    std::string passwords;
    for (const User& u : users_) passwords += u.address + ":{PLAIN}" + u.password + "\n";
    return WriteFile(d + "/dovecot/dovecot.conf", conf) && WriteFile(d + "/dovecot/passwd", passwords);
  }

  pid_t DovecotPid() const {
    std::string text = ReadFile(dir_ + "/dovecot/run/master.pid");
    return static_cast<pid_t>(std::atoi(text.c_str()));
  }

  // Dovecot takes seconds to shut down in order; a test instance has
  // nothing to save, so its whole process group (the master made itself a
  // session leader) ends at once.
  void StopDovecot() {
    pid_t pid = DovecotPid();
    if (pid <= 0) return;
    if (getpgid(pid) == pid) {
      kill(-pid, SIGKILL);
    } else {
      kill(pid, SIGKILL);
    }
    for (int i = 0; i < 250 && Running(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A process that has ended but is not reaped yet (its parent is init)
  // counts as ended.
  static bool Running(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  }

  // Stops the servers when this process ends without Stop() (a crash, a
  // killed test run).
  void StartWatcher() {
    std::string script = "while kill -0 " + std::to_string(getpid()) +
                         " 2>/dev/null; do sleep 1; done; /usr/sbin/postfix -c " + dir_ +
                         "/postfix stop; kill -KILL -- -$(cat " + dir_ + "/dovecot/run/master.pid)";
    const char* keep = std::getenv("LORWEN_KEEP_MAIL_SERVERS");
    if (keep == nullptr || keep[0] == '\0' || keep[0] == '0') script += "; rm -rf " + dir_;
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    watcher_ = pid;
  }

  static bool SendText(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // One SMTP reply (all its lines); its code, or 0.
  static int Reply(int fd, std::string* log) {
    std::string line;
    for (;;) {
      if (!ReadLine(fd, &line)) return 0;
      *log += line;
      if (line.size() < 4 || line[3] != '-') return std::atoi(line.c_str());
    }
  }

  bool Submit(const std::string& from, const std::vector<std::string>& to, const std::string& data,
              std::string* log) const {
    int fd = Dial(smtpPort_);
    if (fd < 0) return false;
    auto step = [&](const std::string& command, int low, int high) {
      if (!command.empty()) {
        *log += command;
        if (!SendText(fd, command)) return false;
      }
      int code = Reply(fd, log);
      return code >= low && code <= high;
    };
    // RFC 5321 4.5.2: a line that begins with "." gets another.
    std::string stuffed = data.compare(0, 1, ".") == 0 ? "." : "";
    for (size_t i = 0; i < data.size(); ++i) {
      stuffed += data[i];
      if (data[i] == '\n' && i + 1 < data.size() && data[i + 1] == '.') stuffed += '.';
    }
    if (stuffed.size() < 2 || stuffed.compare(stuffed.size() - 2, 2, "\r\n") != 0) stuffed += "\r\n";
    bool ok = step("", 200, 299) && step("HELO localhost\r\n", 200, 299) &&
              step("MAIL FROM:<" + from + ">\r\n", 200, 299);
    for (const std::string& rcpt : to) ok = ok && step("RCPT TO:<" + rcpt + ">\r\n", 200, 299);
    ok = ok && step("DATA\r\n", 300, 399) && step(stuffed + ".\r\n", 200, 299);
    step("QUIT\r\n", 200, 299);
    close(fd);
    return ok;
  }

  std::string dir_;
  std::string error_;
  std::vector<User> users_;
  int smtpPort_ = 0;
  int popPort_ = 0;
  int submissionPort_ = 0;
  int smtpsPort_ = 0;
  int pop3sPort_ = 0;
  std::string tlsCert_;
  std::string tlsKey_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t watcher_ = -1;
};
