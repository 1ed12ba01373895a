// One running program per user: the first start holds a lock file and
// listens on a Unix socket beside it; a later start (or the launcher) sends
// "activate" there, and the first answers "active" and comes to the front.
// Both ends check that the other is the same user (SO_PEERCRED). Main thread.
#pragma once
#include <string>

enum class InstanceClaim {
  Claimed,      // this process is the one: it holds the lock and listens
  HeldByOther,  // another process holds the lock
  Failed,       // no lock could be taken or the socket not made (run anyway)
};

// Takes "<folder>/<name>.lock" without waiting and listens on
// "<folder>/<name>.sock", removing a stale socket first. The folder must be
// private already (EnsurePrivateUserFolder).
InstanceClaim ClaimSingleInstance(const std::string& folder, const std::string& name);

// Asks the running process to come to the front; true when it answered
// "active" within timeoutMs.
bool ActivateRunningInstance(const std::string& folder, const std::string& name, int timeoutMs);

// Answers every activation request waiting on the socket, without blocking
// on a silent peer for more than a few milliseconds. The number answered.
int ServeActivationRequests();

// Closes the socket, removes it and drops the lock (at exit; tests).
void ReleaseSingleInstance();

// The socket's path for a folder and name; empty when it does not fit.
std::string InstanceSocketPath(const std::string& folder, const std::string& name);
