// A private PostgreSQL server for tests.
//
// Use (link the target varlen_test_pg):
//   varlen::testsupport::PrivatePgServer pg;
//   if (std::string why = pg.Start(); !why.empty()) GTEST_SKIP() << why;
//   ASSERT_EQ(pg.Sql("CREATE TABLE t(a int); INSERT INTO t VALUES (1)"), "");
//   ... connect with pg.Uri() ...
//
// Start() runs initdb in a fresh temporary folder and the server in the
// foreground of a child process, listening on that folder's Unix socket
// and on a free port of 127.0.0.1. The socket takes anyone (trust); TCP asks
// for the password of the superuser "varlen", made anew for every server.
// Run as root, both programs run as "nobody", since the server refuses to
// run as root. The destructor stops the server and removes the folder.
// Start() returns why it could not start (no server installed, initdb or
// the server failing) so that the test can skip with that reason.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varlen::testsupport {

class PrivatePgServer {
 public:
  PrivatePgServer() = default;
  ~PrivatePgServer();
  PrivatePgServer(const PrivatePgServer&) = delete;
  PrivatePgServer& operator=(const PrivatePgServer&) = delete;

  // "" when the server runs and answers; otherwise the reason.
  std::string Start();
  void Stop();
  bool Running() const { return pid_ > 0; }

  const std::string& Dir() const { return dir_; }
  int Port() const { return port_; }
  // The superuser's password (for the TCP listener).
  const std::string& Password() const { return password_; }
  // The database "postgres" as the superuser over the Unix socket, with
  // Extra appended to the URI's query ("&application_name=x").
  std::string Uri(const std::string& Extra = "") const;
  // The same database over TCP on 127.0.0.1, without a password.
  std::string TcpUri() const;

  // Runs Sql with psql over the socket, stopping at the first error; ""
  // when it succeeded, else psql's output. Output (if given) gets the
  // unaligned, tuples-only result.
  std::string Sql(const std::string& Sql, std::string* Output = nullptr) const;
  // Starts psql on Sql in the background (a session that holds a lock, for
  // one); its pid for WaitSql. The server's stop ends it at the latest.
  pid_t StartSql(const std::string& Sql) const;
  // Waits for a psql that StartSql started; its exit code.
  static int WaitSql(pid_t Pid);
  // The tail of the server's log, for failure messages.
  std::string Log() const;

 private:
  std::string StartOnce();

  std::string bin_;
  std::string dir_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
  uid_t uid_ = 0;  // the server's user and group when run by root
  gid_t gid_ = 0;
  bool dropPrivileges_ = false;
};

}  // namespace varlen::testsupport
