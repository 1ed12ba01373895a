// The launcher's side of the running player's socket: "activate" asks the
// player to come to the front and read its command file.
#pragma once
#include <string>

enum class ActivateAnswer {
  Activated,  // the player answered
  NoPlayer,   // no socket, or nobody listens on it
  Refused,    // the socket is not this user's, or the answer was wrong or late
};

// The socket's path in the per-user folder; empty when the folder is unknown
// or the path does not fit a socket address.
std::string PlayerSocketPath();

// Sends "activate" (with the desktop's activation token, when there is a
// well-formed one) and waits at most timeoutMs for the answer.
ActivateAnswer ActivateRunningPlayer(int timeoutMs = 2000);
